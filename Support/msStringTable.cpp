/*
 * Finds raw message texts by numeric id in a table that is written in UTF-8 but handed out in
 * Latin-1. The data flows from kSourceRows through one conversion into a shared text buffer,
 * beside a list of rows whose pointers lead into that buffer. Both public functions reach this
 * converted table through Latin1Table, so the first call converts every row and later calls only
 * read. The lookup is a binary search and rests on the rising ids that a compile-time check
 * enforces. Kind prefixes and "||" separators come back untouched, because splitting a text is
 * left to the callers.
 */
#include "Support/msStringTable.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <string>
#include <vector>

#include "Support/msLatin1.h"

namespace Messages {
namespace {

// Has the same shape as the public TStringTableRow but holds the other encoding. Keeping two types
// stops a UTF-8 row from being returned by mistake where callers expect Latin-1.
struct TSourceRow {
  // Ids have gaps, so an id is a search key and not an index: 15100 is directly followed by 15202.
  // A new row goes at the place its number demands, even if that is far from related texts.
  int32_t id;
  // Points to a string literal, which lives as long as the program, so nothing here owns or frees
  // it. The pointer carries no length, so the text ends at its first NUL. The compiler must store
  // plain literals as UTF-8 for the conversion to read them correctly, and each character needs a
  // Latin-1 form, as "ã" and "©" have. Where a text serves as a printf format, its specifiers must
  // match the caller's arguments in every alternative, as "%d" does on both sides of row 45100.
  const char* utf8;
};

// The table as written, in UTF-8, sorted by id. Texts are kept exactly as the system has always shown
// them, spelling included: files, peers and users rely on them.
// clang-format off
constexpr TSourceRow kSourceRows[] = {
    // Vendor folders: the generic row. 15101 (the end row) and 15331 to 15334 (further vendors for which
    // the program is installed) have no text: add a row here to accept another vendor folder.
    {15100, "Não defindo||Not Defined||No definido"},

    // Item files
    {15202, "ERW:Arquivo @0@ não encontrado||File @0@ was not found"},
    {15203, "ERW:Falha no acesso ao arquivo especificado @0@||Fail to access specified file @0@"},
    {15215, "ERW:Falha na escrita do arquivo||Write file fail"},

    // Marshalling of remote-function arguments
    {15320, "ERW:Buffer overflow durante marshalling||Buffer overflow while marshalling"},
    {15321, "ERW:Tipo de dado diferente durante o unmarshalling||Unmarshall expecting different type"},
    {15322, "ERW:Tamanho da string inválida durante o unmarshalling||Unmarshall expecting different tsize for string"},

    // Vendor folders: the maker
    {15330, "Quenlar"},

    // Data folders and the installation key
    {15342, "ERW:Falha no acesso à pasta de dados da aplicação||Fail do access application data folder"},
    {15343, "ERW:Pasta de dados da aplicação não encontrada||Application data folder not found"},
    {15344, "ERW:Falha na criação da pasta de dados da aplicação||Fail to create application data folder"},
    {15345, "ERW:Falha no acesso à pasta de dados do usuário||Fail do access user data folder"},
    {15346, "ERW:Pasta de dados do usuário não encontrada||User data folder not found"},
    {15347, "ERW:Falha na criação da pasta de dados do usuário||Fail to create user data folder"},
    {15353, "ERW:Diretório de instalação inválido||Invalid install directory"},
    {15358, "WAW:Aplicação \"@0@\" especificada no registro não encontrada||Application \"@0@\" specified in registry not found"},
    {15359, "WAW:Falha na ativação da aplicação registrada. \"@0@\"||Fail to activate registred application. \"@0@\""},
    {15360, "WAW:Falha na remoção da aplicação registrada. \"@0@\"||Fail to remove registred application. \"@0@\""},

    // Item tree, messages manager, block pools, logger, form translation
    {15400, "ERW:Falha não codificada||Fail not codified"},
    {15401, "WAW:Mensagem não processada||Message not processed"},
    {15402, "ERW:Sem mensagem disponivel||No avalilable message"},
    {15403, "ERW:Mensagem especificada não existe||Specified message does not exist"},
    {15404, "ERW:Falha no processo de envio de mensagens||Fail sending message"},
    {15405, "ERW:Mensagem liberada duas vezes||Message released twice"},
    {15406, "ERW:Falha no gerenciamento da mensagem||Fail to manage message"},
    {15410, "ERW:Sem pacotes de comunicação disponíveis||No communication packages available"},
    {15411, "ERW:Prioridade de mensagem não suportada||Message priority not supported"},
    {15412, "ERW:Fifo undeflow"},
    {15420, "WAW:Arquivo de log já aberto||Log file already opened"},
    {15425, "ERW:Texto não definido no arquivo de recursos||String not defined in resource file"},
    {15430, "INW:Em processamento||Under processing"},

    // Items, XML and the clipboard, field values
    {15440, "ERW:Especificação de campo inválida||Invalid field specification"},
    {15441, "ERW:Item não encontrado||Item not found"},
    {15442, "ERW:Nome de item duplicado||Item name duplicated"},
    {15443, "ERW:Item inválido||Invalid item"},
    {15444, "ERW:Falha na criação do item||Fail to create item"},
    {15445, "ERW:Falha ao carregar o item||Fail to load item"},
    {15447, "WAW:Item não pode ser eliminado||Item can not be deleted"},
    {15448, "ERW:Falha ao colar dados da área de transferência||Fail pasting data from clipboard"},
    {15449, "ERW:Item não definido no projeto corrente||Item not defined in current project"},
    {15450, "ERW:Campo do item não disponível||Field item not available"},
    {15452, "ERW:Falha na alocação de recurso de memória||Fail to allocate memory resource"},
    {15453, "ERW:Versão de item mais nova. Não é possível converter||Newer item version. Not possible to translate"},
    {15454, "ERW:Falha ao carregar campo do item||Fail to load item field"},
    {15455, "ERW:Tipo de item inválido ou não definido||Invalid or undefined item type"},
    {15456, "ERW:Falha na análise do bloco XML||XML block parsing fail"},
    {15457, "ERW:Sem implementação para o método solicitado||No implementation avalilable for method called"},
    {15458, "ERW:Valor de campo do item inválido||Invalid field item value"},
    {15460, "ERW:Item sem suporte para persistência de dados||Item with no data persistency support"},

    // Remote files
    {15471, "ERW:Arquivo  não encontrado|| File not found"},
    {15472, "ERW:Falha ao criar o arquivo de saida||Fail to create output file"},
    {15473, "ERW:Falha ao ler o arquivo de entrada||Fail to read input file"},
    {15474, "ERW:Falha ao escrever no arquivo de saida||Fail to write output file"},
    {15475, "ERW:Arquivo fora das pastas da aplicação||File outside the application folders"},
    {15477, "ERW:Falha de alocação de memória||Fail to allocate memory"},
    {15480, "ERW:Arquivo inválido ou corrompido||Invalid or corrupted file"},

    // Property grid
    {15490, "..."},
    {15491, "Propriedade||Property"},
    {15492, "Valor||Value"},
    {15496, "Item sem atributos de usuário||Item with no user atributes"},
    {15497, "Painel de seleção de cor||Color selector panel"},

    // File header
    {15501, "INW:Versão antiga de arquivo, necessita conversão.||Old file version, needs conversion."},

    // Socket layer, remote commands, transports
    {20002, "ERW:Timeout de evento síncrono||syncronous event timeout"},
    {20003, "WAW:Comando de comunicação rejeitado||Communication command rejected"},
    {20004, "ERW:Comando de comunicação não processado||Communication command not processed"},
    {20005, "ERW:Comando de comunicação inválido||Invalid communication command"},
    {20006, "ERW:Parâmetros de configuração inválidos||Invalid configuration parameters"},
    {20009, "INW:Comando em processamento||Command is being processed"},
    {20013, "ERW:Falha na obtenção de objeto de sincronismo||Fail to get sync object"},
    {20030, "ERW:Falha no processo de registro da aplicação remota no windows||Fail to register remote application"},
    {20031, "ERW:Registro da aplicação remota não encontrado||Remote application registry not found"},
    {20036, "ERW:Versão de arquivo antiga. Não é possível converter||Older file version. Not possible to translate"},
    {20050, "ERW:Erro de socket||Generic socket error"},
    {20051, "ERW:Base de gerencia de socket invalida||Invalid socket base"},
    {20052, "ERW:Falha no processo de criação de socket||Fail to create socket"},
    {20053, "ERW:Base de gerencia de sockets vazia||Socket base empty"},
    {20054, "ERW:Sem base para tratamento socket||Socket with no manager base"},
    {20055, "ERW:Falha no gerenciamento do socket||Fail to manage socket"},
    {20056, "ERW:Socket foi fechado||Socket was closed"},
    {20057, "INW:Socket esta com buffer de transmissão cheio||Socket transmition buffer is full"},
    {20060, "ERW:URL Inválida||Invalid URL"},
    {20061, "ERW:Erro na função GetHostName||GetHostName function error"},
    {20062, "ERW:Timeout no acesso a rede||Network access timeout"},
    {20063, "ERW:Endereço de conexão recusado||Connection address refused"},
    {20064, "ERW:Rede não encontrada||Network not found"},
    {20065, "ERW:Host não encontrado||Host not found"},
    {20066, "ERW:Host foi fechado||Host was down"},
    {20067, "ERW:Porta ethernet não disponível||Ethernet port not available"},
    {20068, "ERW:Conexão abortada pela aplicação||An established connection was aborted by the software in your host machine"},
    {20069, "ERW:Conexão fechada pelo host remoto||An existing connection was forcibly closed by the remote host"},

    // Socket thread, library loading
    {20100, "ERW:Falha na ativação da thread||Fail to start thread"},
    {20150, "ERW:DLL @0@ não encontrada||DLL @0@ not found"},
    {20151, "ERW:DLL @0@ inválida ou corrompida||Invalid or corrupt DLL @0@"},
    {20152, "ERW:DLL @0@ incompativel||Incompatible server DLL @0@"},
    {20160, "ERW:Versão da interface da DLL incompativel (antiga)||Incompatible DLL interface version (older)"},
    {20161, "ERW:Versão da interface da DLL incompativel (mais nova)||Incompatible DDL interface version (newer)"},
    {20162, "ERW:Interface não encontrada||Interface not found"},

    // Transport connection
    {20170, "ERW:Conexão com o servidor já ativa||Server conection already active"},
    {20171, "ERW:Conexão com o servidor não estabelecida||Server connection not stablished"},

    // Stream framing
    {20223, "ERW:Tamanho do bloco de dados inválido||Invalid data block size"},

    // Listener, server authentication
    {20302, "ERW:Socket associado à porta especificada não encontrado||Socket linked to specified port not found"},
    {20303, "ERW:Link de servidor não encontrado||Server link not found"},
    {20305, "INW:Processo de conexão com o servidor recusado.\nUsuário ou senha inválidos.||Server connection process refused.\nInvalid users or password."},
    {20306, "ERW:Falha no processo de autenticação do servidor.||Fail in server authentication process."},

    // Server programs
    {21032, "ERW:Falha ao abrir a aplicação remota||Fail to open remote application"},

    // Server-parameters dialog. The Tag texts 22000 to 22023 have an empty Portuguese part: Portuguese users
    // keep the form's own captions. The grid column titles 22033 to 22036 show in every language.
    {22000, "||Servers access parameters"},
    {22001, "||&Close"},
    {22002, "||&Cancel"},
    {22003, "||Available Servers"},
    {22004, "||Servers list"},
    {22005, "||Add new server"},
    {22006, "||Remove selected server"},
    {22007, "||Server"},
    {22008, "||Server name"},
    {22009, "||Computer name"},
    {22010, "||Reopen server in:"},
    {22011, "||Active server connection"},
    {22012, "||Port"},
    {22013, "||Access timeout"},
    {22014, "||ms"},
    {22015, "||ms"},
    {22022, "||User"},
    {22023, "||Password"},
    {22033, "Nome||Name"},
    {22034, "Ativo||Active"},
    {22035, "Host||Host"},
    {22036, "Porta||Port"},

    // Socket states
    {26010, "Não identificado||Not identified"},
    {26100, "livre||idle"},
    {26101, "escutando||listening"},
    {26102, "aguardando conexão||waitingAConnection"},
    {26103, "conectado||connected"},
    {26104, "aguardando fechamento||waitingAClose"},
    {26105, "erro||error"},
    {26106, "ativo||active"},
    {26107, "ocupado||busy"},

    // Server states
    {26220, "Estado do servidor não definido||Server state não defined"},
    {26221, "Servidor pronto para operação||Server ready"},
    {26222, "Servidor ocupado||Server busy"},
    {26223, "Servidor em falha||Server on fail"},
    {26224, "Servidor recusou a conexão||Server denied connection"},

    // File class of the server-links file
    {26280, "FCN_SRV_CNF"},

    // Version format, project question
    {28000, "%d.%d.%02d%c"},
    {28004, "YC3:Projeto corrente foi modificado. Deseja salva-lo ?||Current project was modified. Save it ?"},

    // Item type 0
    {28040, "SEM_NOME||NO_NAME"},
    {28041, "CLASS_NONE"},

    // About box
    {28050, "Informações do Produto||Product Info"},
    {28051, "Versão:||Version:"},
    {28052, "Compilação:||Building:"},
    {28053, "Lançamento:||Release:"},
    {28055, "Ambiente||Environment"},
    {28057, "Créditos||Credits"},

    // File classes and extensions
    {30003, "FCN_SRVCFG"},
    {30004, ".SXF"},
    {30009, "FCN_PROJ"},
    {30010, ".PRJ"},
    {30047, "FCN_ERROR"},
    {30048, ".ERR"},

    // Item types: display names and XML class names
    {30050, "Parâmetros do Plug||Plug Parameters"},
    {30051, "TServerConfig"},
    {30054, "Projeto||Project"},
    {30055, "TProject"},
    {30056, "Servidores||Servers"},
    {30057, "TServerLinks"},
    {30058, "Server"},
    {30059, "TServerLink"},
    {30095, "Users||Users"},
    {30096, "TUsers"},
    {30097, "User||User"},
    {30098, "TUser"},
    {30248, "Item com Erro||Item Error"},
    {30249, "TItemError"},

    // Settings fields and log
    {30260, "Gerência de Log||Log Manager"},
    {30262, "Habilita Log||Enable Log"},
    {30265, "Informação||Info"},
    {30266, "Estado||Status"},
    {30267, "Eventos||Events"},
    {30269, "Aviso||Warning"},
    {30271, "Erro||Error"},
    {30272, "Tamanho máx. do arquivo de log||Max. log file size"},
    {30273, "Número de arquivos de log||Number of log files"},
    {30305, "clique para abrir o arquivo de log||click to open log file"},
    {30306, "Abre arquivo de log||Open log file"},

    // Project fields
    {30320, "Modo de Operação||Operation Mode"},
    {30321, "Operação habilitada||Operation enabled"},
    {30322, "Operando como plug cliente||Operating as client plug"},
    {30323, "Operando como plug servidor||Operating as server plug"},
    {30324, "Configuração do plug||Plug configuration"},

    // Log lines
    {30510, "INW:%s iniciado||%s started"},
    {30511, "INW:%s encerrado||%s stopped"},

    // Project files
    {40219, "ERW:Arquivo não reconhecido pelo ambiente.||File not recognized by the environment."},
    {40220, "ERW:Versão mais nova. Não é possível abrir com este ambiente.||Versiow newer. Not possible to open with this environment."},
    {40280, "ERW:Nome de projeto inválido||Invalid project name"},
    {40284, "ERW:Nenhuma lista selecionada||No list selected"},

    // Start and command line
    {42001, "ERW:Base de configuração do ambiente inválida||Invalid enviromment configuration base"},
    {42008, "ERW:Falha na busca do ambiente de instalação da aplicação||Fail while searching for application install environment"},
    {42009, "ERW:Parâmetros de linha de comando inválidos||Invalid command line parameters"},

    // Yes and no
    {45001, "Sim||Yes"},
    {45002, "Não||No"},

    // Main window and tray menu
    {45010, "INW:Interface de servidor ethernet habilitada||Ethernet server interface enabled"},
    {45011, "INW:Interface de servidor ethernet desabilitada||Ethernet server interface disabled"},
    {45012, "ERW:Falha ao habilitar a interface de servidor ethernet: ||Fail to enable ethernet server interface: "},
    {45020, "Fecha Ambiente||Close Environment"},
    {45021, "Abre Interface||Open Interface"},
    {45022, "Informações do Produto||Product Info"},
    {45023, "YN2:Encerrar o ambiente ?||Close the environment ?"},

    // Local clients
    {45100, "INW:Interface de cliente aberta. Thread: %d||Client interface opened. Thread: %d"},
    {45101, "INW:Conexão do cliente (id: %d) fechada por inatividade||Client connection (id: %d) closed by inactivity"},

    // User and project fields
    {46110, "Autenticação||Authentication"},
    {46111, "Nome do usuário||User name"},
    {46112, "Senha||Passsord"},
    {46120, "Servidor||Server"},
    {46121, "Cliente||Client"},
    {46124, "Nome do usuário||User name"},
    {46125, "Senha de acesso||Access password"},
    {46128, "URL do serviço K3V||K3V service URL"},
    {46129, "Porta do serviço K3V||K3V service Port"},
    {46131, "Usa Proxy||Use Proxy"},
    {46132, "URL||URL"},
    {46133, "Porta||Port"},
    {46134, "Usuário||User"},
    {46135, "Senha||Password"},
    {46141, "Endereço do servidor de aplicação||Application server address"},
    {46142, "Porta do servidor de aplicação||Application server port"},
    {46143, "Endereço MAC local||Local MAC address"},
    {46144, "Endereço da aplicação||Application address"},
    {46145, "Endereço do plug remoto||Remote plug address"},
    {46146, "Porta do plug remoto||Remote plug port"},
    {46147, "Porta de escuta do plug||Plug listen port"},
    {46148, "Porta de escuta do plug||Plug listen port"},
    {46149, "Informações||Informations"},

    // Plug
    {55100, "ERW:Item de servidor não presente||No server item present"},
    {55200, "ERW:Cliente especificado não encontrado||Specified client not found"},
    {55220, "WAW:Nro. máximo de items atingido||Maximum number of items reached"},
    {55230, "WAW:Conexão com o servidor K3V não estabelecida ou perdida||Connection with the K3V server not established or lost"},
    {55231, "WAW:Conexão com a aplicação servidora não estabelecida||Connection with the server application not established"},
    {55232, "WAW:Conexão com o plug servidor não estabelecida ou perdida||Connection with the server plug not established or lost"},
    {55234, "WAW:Estado inválido para o plug client||Invalid state for the client plug"},
    {55236, "ERW:Mensagem recebida em estado inválido||Message received in an invalid state"},
    {55237, "ERW:Objeto da gerencia da conexão com cliente remoto não encontrado||Remote client connection manager not found"},
    {55238, "ERW:Falha no processo de criação de um novo tunel de conexões||Fail to create a new connection tunnel"},
    {55239, "ERW:Projeto inválido ou não encontrado||Invalid or missing project"},
    {55240, "ERW:Base de conexao não encontrada||Connection base not found"},
    {55241, "ERW:Parâmetros da base de projetos inválido||Invalid project base parameters"},
    {55242, "ERW:Servidor K3V inválido||Invalid K3V server"},
    {55243, "WAW:Usuário inválido para acesso"},
    {55244, "WAW:Senha inválida"},
    {55245, "ERW:Versão do servidor K3V inválida||Invalid K3V server version"},
    {55350, "ERW:Sem servidores disponíveis para utilização||No servers available for use"},

    // Product, maker and file word
    {63000, "Quenlar"},
    {63001, "https://www.quenlar.example/"},
    {63010, "K3V Plug"},
    {63015, "app"},
    {63020, "K3VPlug"},
    {63022, "© 2015 Quenlar. Todos os direitos reservados.||© 2015 Quenlar. All rights reserved."},
    {63030, "Gateway K3V||Gateway K3V"},
    {63031, "K3V Plug"},
    {63032, "K3V Plug"},
    {63033, "Gateway de servidores K3V||K3V server gateway"},
    {63040, "k3v_plug"},

};
// clang-format on

constexpr bool SortedById() {
  // Starts at 1 because each step looks back at row i - 1. Comparing neighbours is enough: if each
  // id is greater than the one before it, the whole table is in order. The test is >= and not >,
  // so an equal pair fails too; 15347 followed by 15353 passes, while a second 15353 after the
  // first would return false.
  for (size_t i = 1; i < std::size(kSourceRows); ++i)
    if (kSourceRows[i - 1].id >= kSourceRows[i].id) return false;
  // Also the result for a table of a single row, for which the loop never runs.
  return true;
}
// Makes a misplaced or repeated id a build error. At run time it would go unnoticed: the binary
// search in FindStringEntry could miss rows that are present, and of two rows with one id it would
// only ever return the first.
static_assert(SortedById(), "string table rows must be sorted by id without duplicates");

// The Latin-1 form of the table: one buffer of NUL-terminated texts and the rows pointing into it.
class TLatin1Table {
 public:
  // Works in two passes, first all texts and then all rows, because a pointer into m_buffer is
  // reliable only once the buffer has stopped growing. It must not call FindStringEntry or
  // StringTableRows, even indirectly: they would enter Latin1Table again while its static is still
  // being initialized, which is undefined behaviour.
  TLatin1Table() {
    // Holds the start of each text as a distance from the beginning of the buffer. Appending may
    // move the buffer to new memory, which would leave earlier pointers dangling, while a distance
    // stays correct.
    std::vector<size_t> offsets;
    // The number of rows is known, so one allocation is enough. This only saves work; the result
    // does not depend on it.
    offsets.reserve(std::size(kSourceRows));
    // Follows the source order, so that offsets[i] belongs to kSourceRows[i]. The second pass
    // relies on that match, so no row may be skipped here.
    for (const TSourceRow& row : kSourceRows) {
      // Must come before the conversion, while the size of the buffer is still the position where
      // this text will begin. Row 15100 starts at 0 and takes 37 Latin-1 bytes and its NUL, so row
      // 15202 starts at 38; that one takes 54 bytes and its NUL, so row 15203 starts at 93.
      offsets.push_back(m_buffer.size());
      // The converted text is added behind the texts already in m_buffer. The call stands outside
      // the assert because a build with NDEBUG drops the whole assert expression, and the
      // conversion would go with it. In such a build nothing reads the variable, hence
      // maybe_unused.
      [[maybe_unused]] const TUtf8Conversion conversion = Utf8ToLatin1(row.utf8, m_buffer);
      // Stops a debug build on the first use of the table if a row does not convert exactly, so a
      // newly added text is checked as soon as any text is looked up. With NDEBUG there is no
      // check at this point.
      assert(conversion == TUtf8Conversion::Exact);
      // Each text needs its own terminator, since std::string only keeps one after its very last
      // character. Without this byte, reading the text of 15100 would run straight on into that of
      // 15202.
      m_buffer.push_back('\0');
    }
    // Only spares the list from growing step by step. The text pointers lead into m_buffer and not
    // into this vector, so a move of the rows would not harm them.
    m_rows.reserve(std::size(kSourceRows));
    // Runs after the last push_back on m_buffer, so data() no longer changes and the pointers stay
    // good. Copying in source order also carries over the sorting that the static_assert proved
    // for kSourceRows, which lets FindStringEntry search m_rows without sorting it.
    for (size_t i = 0; i < std::size(kSourceRows); ++i)
      m_rows.push_back(TStringTableRow{kSourceRows[i].id, m_buffer.data() + offsets[i]});
  }

  // Gives a view and no copy: the span and the text pointers in it are usable only as long as this
  // object exists. The const element type keeps callers from changing a row.
  std::span<const TStringTableRow> Rows() const { return m_rows; }

 private:
  // All texts one after another, each closed by a NUL. It must not change after the constructor,
  // since even one appended character could move the memory and break every pointer in m_rows.
  std::string m_buffer;
  // Its pointers lead into the m_buffer of this same object. A copy of the object would still
  // point into the buffer of the original, so the table is used in place, through the reference
  // from Latin1Table.
  std::vector<TStringTableRow> m_rows;
};

// The single access to the converted table. Building on demand, and not as a namespace-level
// object, lets initializers of static objects in other source files ask for texts without
// depending on the order in which those files are initialized.
const TLatin1Table& Latin1Table() {
  // The language guarantees that a local static is initialized once, even when several threads
  // arrive together; the others wait until the constructor is done. If the constructor throws, for
  // instance for lack of memory, the next call tries again. After that the table is only read, so
  // no lock is needed. It is destroyed at exit, so destructors of static objects built before it
  // must not read texts.
  static const TLatin1Table table;
  // Returned by reference so that callers see the one object whose rows and buffer belong
  // together.
  return table;
}

}  // namespace

// Returns a pointer into the shared buffer, so the caller neither frees it nor has to copy it for
// later use. A missing id is an ordinary result and not an error: StringTableAlternatives, for
// one, turns nullptr into an empty list, which means that no folder is accepted.
const char* FindStringEntry(int32_t id) {
  // Copies only the span; the rows themselves stay where they are.
  const std::span<const TStringTableRow> rows = Latin1Table().Rows();
  // Finds the first row whose id is not less than the wanted one, halving the range at each step.
  // That row need not be a match: 15101 has no entry, and the search for it stops at 15202. The
  // lambda takes a row and a bare number, in the order lower_bound passes them, so no dummy row
  // has to be built.
  const auto it = std::lower_bound(rows.begin(), rows.end(), id,
                                   [](const TStringTableRow& row, int32_t key) { return row.id < key; });
  // The test against end() must come first: for an id above the last row, such as 70000, there is
  // no row to look at. The comparison of ids then rejects a mere neighbour, so 15101 gives nullptr
  // and not the text of 15202, while 15202 itself gives its text.
  return it != rows.end() && it->id == id ? it->text : nullptr;
}

// For callers that walk through the whole table. The span stays valid as long as the table does,
// so it may be kept, and its text pointers are the same ones that FindStringEntry returns.
std::span<const TStringTableRow> StringTableRows() {
  // May be the call that builds the table, so the first use costs the full conversion here as
  // well.
  return Latin1Table().Rows();
}

}  // namespace Messages
