// The compiled string table against the texts that the system quotes, and its completeness.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Support/msLatin1.h"
#include "Support/msMessageService.h"
#include "Support/msStringTable.h"

namespace {

using Messages::FindStringEntry;
using Messages::KIND_NONE;
using Messages::PickLanguageAlternative;

// Checks a compiled table of message texts, keyed by numeric id, from two sides. A list of quoted
// texts is compared with the entries found for the same ids: each quote is converted from UTF-8 to
// Latin-1, then compared with the raw entry or with one language alternative of it, as the enum
// value tells. The other tests walk the table's own rows and try absent ids, checking texts in
// both languages, ascending order and lookup. The tests share constant data only, so they may run
// in any order.
enum TQuotedPart { WHOLE, PORTUGUESE, ENGLISH };

// One expected text for one id. An id may have several quotes: 15401 stands once as WHOLE, with
// kind and both languages, and once as ENGLISH, so the list must not be treated as a map with
// unique keys.
struct TQuote {
  // Serves as the lookup key and as the label in failure messages.
  int32_t id;
  // Also decides whether utf8 carries a kind prefix: WHOLE and PORTUGUESE quotes include it where
  // the entry has one, as in "WAW:Senha inválida", while ENGLISH quotes leave it out and use the
  // kind field.
  TQuotedPart part;  // WHOLE: the raw entry; PORTUGUESE: kind and alternative 0; ENGLISH: alternative 1
  // Read for ENGLISH quotes only. An empty string means that the kind is not checked, not that the
  // entry has none. It must not be null, because the test reads its first character.
  const char* kind;  // for ENGLISH: the kind letters when known
  // Compared exactly after conversion, so misspellings, double blanks and punctuation in the
  // quotes are part of the expectation. Correcting a word here alone makes the test fail.
  const char* utf8;
};

// Every id quoted with a text, as the texts are quoted (UTF-8).
// clang-format off
const TQuote kQuotes[] = {
    {15100, WHOLE, "", "Não defindo||Not Defined||No definido"},
    {15202, ENGLISH, "ERW", "File @0@ was not found"},
    {15203, ENGLISH, "ERW", "Fail to access specified file @0@"},
    {15215, ENGLISH, "ERW", "Write file fail"},
    {15320, WHOLE, "", "ERW:Buffer overflow durante marshalling||Buffer overflow while marshalling"},
    {15321, WHOLE, "", "ERW:Tipo de dado diferente durante o unmarshalling||Unmarshall expecting different type"},
    {15322, WHOLE, "", "ERW:Tamanho da string inválida durante o unmarshalling||Unmarshall expecting different tsize for string"},
    {15342, ENGLISH, "ERW", "Fail do access application data folder"},
    {15343, ENGLISH, "ERW", "Application data folder not found"},
    {15344, ENGLISH, "ERW", "Fail to create application data folder"},
    {15345, ENGLISH, "ERW", "Fail do access user data folder"},
    {15346, ENGLISH, "ERW", "User data folder not found"},
    {15347, ENGLISH, "ERW", "Fail to create user data folder"},
    {15353, ENGLISH, "ERW", "Invalid install directory"},
    {15358, ENGLISH, "WAW", "Application \"@0@\" specified in registry not found"},
    {15359, ENGLISH, "WAW", "Fail to activate registred application. \"@0@\""},
    {15360, ENGLISH, "WAW", "Fail to remove registred application. \"@0@\""},
    {15400, ENGLISH, "ERW", "Fail not codified"},
    {15401, WHOLE, "", "WAW:Mensagem não processada||Message not processed"},
    {15401, ENGLISH, "WAW", "Message not processed"},
    {15402, WHOLE, "", "ERW:Sem mensagem disponivel||No avalilable message"},
    {15402, ENGLISH, "ERW", "No avalilable message"},
    {15403, ENGLISH, "ERW", "Specified message does not exist"},
    {15404, WHOLE, "", "ERW:Falha no processo de envio de mensagens||Fail sending message"},
    {15404, ENGLISH, "ERW", "Fail sending message"},
    {15405, ENGLISH, "ERW", "Message released twice"},
    {15406, ENGLISH, "ERW", "Fail to manage message"},
    {15410, ENGLISH, "ERW", "No communication packages available"},
    {15411, ENGLISH, "ERW", "Message priority not supported"},
    {15412, WHOLE, "", "ERW:Fifo undeflow"},
    {15420, ENGLISH, "WAW", "Log file already opened"},
    {15425, ENGLISH, "ERW", "String not defined in resource file"},
    {15430, ENGLISH, "INW", "Under processing"},
    {15440, ENGLISH, "ERW", "Invalid field specification"},
    {15441, WHOLE, "", "ERW:Item não encontrado||Item not found"},
    {15441, ENGLISH, "ERW", "Item not found"},
    {15442, ENGLISH, "ERW", "Item name duplicated"},
    {15443, WHOLE, "", "ERW:Item inválido||Invalid item"},
    {15443, ENGLISH, "ERW", "Invalid item"},
    {15444, ENGLISH, "ERW", "Fail to create item"},
    {15445, ENGLISH, "ERW", "Fail to load item"},
    {15447, ENGLISH, "WAW", "Item can not be deleted"},
    {15448, ENGLISH, "ERW", "Fail pasting data from clipboard"},
    {15449, ENGLISH, "ERW", "Item not defined in current project"},
    {15450, ENGLISH, "ERW", "Field item not available"},
    {15452, ENGLISH, "ERW", "Fail to allocate memory resource"},
    {15453, ENGLISH, "ERW", "Newer item version. Not possible to translate"},
    {15454, ENGLISH, "ERW", "Fail to load item field"},
    {15455, WHOLE, "", "ERW:Tipo de item inválido ou não definido||Invalid or undefined item type"},
    {15455, ENGLISH, "ERW", "Invalid or undefined item type"},
    {15456, ENGLISH, "ERW", "XML block parsing fail"},
    {15457, WHOLE, "", "ERW:Sem implementação para o método solicitado||No implementation avalilable for method called"},
    {15458, ENGLISH, "ERW", "Invalid field item value"},
    {15460, ENGLISH, "ERW", "Item with no data persistency support"},
    {15471, WHOLE, "", "ERW:Arquivo  não encontrado|| File not found"},
    {15472, WHOLE, "", "ERW:Falha ao criar o arquivo de saida||Fail to create output file"},
    {15473, WHOLE, "", "ERW:Falha ao ler o arquivo de entrada||Fail to read input file"},
    {15474, WHOLE, "", "ERW:Falha ao escrever no arquivo de saida||Fail to write output file"},
    {15477, WHOLE, "", "ERW:Falha de alocação de memória||Fail to allocate memory"},
    {15480, WHOLE, "", "ERW:Arquivo inválido ou corrompido||Invalid or corrupted file"},
    {15490, WHOLE, "", "..."},
    {15491, ENGLISH, "", "Property"},
    {15492, ENGLISH, "", "Value"},
    {15496, ENGLISH, "", "Item with no user atributes"},
    {15497, ENGLISH, "", "Color selector panel"},
    {15501, ENGLISH, "INW", "Old file version, needs conversion."},
    {20002, WHOLE, "", "ERW:Timeout de evento síncrono||syncronous event timeout"},
    {20002, ENGLISH, "ERW", "syncronous event timeout"},
    {20004, WHOLE, "", "ERW:Comando de comunicação não processado||Communication command not processed"},
    {20004, ENGLISH, "ERW", "Communication command not processed"},
    {20005, ENGLISH, "ERW", "Invalid communication command"},
    {20006, WHOLE, "", "ERW:Parâmetros de configuração inválidos||Invalid configuration parameters"},
    {20006, ENGLISH, "ERW", "Invalid configuration parameters"},
    {20009, ENGLISH, "", "Command is being processed"},
    {20013, ENGLISH, "", "Fail to get sync object"},
    {20030, WHOLE, "", "ERW:Falha no processo de registro da aplicação remota no windows||Fail to register remote application"},
    {20031, ENGLISH, "ERW", "Remote application registry not found"},
    {20036, ENGLISH, "ERW", "Older file version. Not possible to translate"},
    {20050, WHOLE, "", "ERW:Erro de socket||Generic socket error"},
    {20051, WHOLE, "", "ERW:Base de gerencia de socket invalida||Invalid socket base"},
    {20052, WHOLE, "", "ERW:Falha no processo de criação de socket||Fail to create socket"},
    {20053, WHOLE, "", "ERW:Base de gerencia de sockets vazia||Socket base empty"},
    {20054, WHOLE, "", "ERW:Sem base para tratamento socket||Socket with no manager base"},
    {20055, WHOLE, "", "ERW:Falha no gerenciamento do socket||Fail to manage socket"},
    {20055, ENGLISH, "ERW", "Fail to manage socket"},
    {20056, ENGLISH, "", "Socket was closed"},
    {20057, WHOLE, "", "INW:Socket esta com buffer de transmissão cheio||Socket transmition buffer is full"},
    {20060, WHOLE, "", "ERW:URL Inválida||Invalid URL"},
    {20061, WHOLE, "", "ERW:Erro na função GetHostName||GetHostName function error"},
    {20062, WHOLE, "", "ERW:Timeout no acesso a rede||Network access timeout"},
    {20063, WHOLE, "", "ERW:Endereço de conexão recusado||Connection address refused"},
    {20064, WHOLE, "", "ERW:Rede não encontrada||Network not found"},
    {20065, WHOLE, "", "ERW:Host não encontrado||Host not found"},
    {20066, WHOLE, "", "ERW:Host foi fechado||Host was down"},
    {20067, WHOLE, "", "ERW:Porta ethernet não disponível||Ethernet port not available"},
    {20068, WHOLE, "", "ERW:Conexão abortada pela aplicação||An established connection was aborted by the software in your host machine"},
    {20069, WHOLE, "", "ERW:Conexão fechada pelo host remoto||An existing connection was forcibly closed by the remote host"},
    {20100, WHOLE, "", "ERW:Falha na ativação da thread||Fail to start thread"},
    {20150, WHOLE, "", "ERW:DLL @0@ não encontrada||DLL @0@ not found"},
    {20151, WHOLE, "", "ERW:DLL @0@ inválida ou corrompida||Invalid or corrupt DLL @0@"},
    {20152, WHOLE, "", "ERW:DLL @0@ incompativel||Incompatible server DLL @0@"},
    {20160, WHOLE, "", "ERW:Versão da interface da DLL incompativel (antiga)||Incompatible DLL interface version (older)"},
    {20161, WHOLE, "", "ERW:Versão da interface da DLL incompativel (mais nova)||Incompatible DDL interface version (newer)"},
    {20162, WHOLE, "", "ERW:Interface não encontrada||Interface not found"},
    {20170, ENGLISH, "", "Server conection already active"},
    {20171, WHOLE, "", "ERW:Conexão com o servidor não estabelecida||Server connection not stablished"},
    {20171, ENGLISH, "ERW", "Server connection not stablished"},
    {20223, WHOLE, "", "ERW:Tamanho do bloco de dados inválido||Invalid data block size"},
    {20302, ENGLISH, "ERW", "Socket linked to specified port not found"},
    {20305, WHOLE, "", "INW:Processo de conexão com o servidor recusado.\nUsuário ou senha inválidos.||Server connection process refused.\nInvalid users or password."},
    {20306, WHOLE, "", "ERW:Falha no processo de autenticação do servidor.||Fail in server authentication process."},
    {21032, ENGLISH, "ERW", "Fail to open remote application"},
    {22000, ENGLISH, "", "Servers access parameters"},
    {22001, ENGLISH, "", "&Close"},
    {22002, ENGLISH, "", "&Cancel"},
    {22003, ENGLISH, "", "Available Servers"},
    {22004, ENGLISH, "", "Servers list"},
    {22005, ENGLISH, "", "Add new server"},
    {22006, ENGLISH, "", "Remove selected server"},
    {22007, ENGLISH, "", "Server"},
    {22008, ENGLISH, "", "Server name"},
    {22009, ENGLISH, "", "Computer name"},
    {22010, ENGLISH, "", "Reopen server in:"},
    {22011, ENGLISH, "", "Active server connection"},
    {22012, ENGLISH, "", "Port"},
    {22013, ENGLISH, "", "Access timeout"},
    {22014, ENGLISH, "", "ms"},
    {22015, ENGLISH, "", "ms"},
    {22022, ENGLISH, "", "User"},
    {22023, ENGLISH, "", "Password"},
    {22033, ENGLISH, "", "Name"},
    {22034, ENGLISH, "", "Active"},
    {22035, ENGLISH, "", "Host"},
    {22036, ENGLISH, "", "Port"},
    {26010, ENGLISH, "", "Not identified"},
    {26100, WHOLE, "", "livre||idle"},
    {26100, ENGLISH, "", "idle"},
    {26101, ENGLISH, "", "listening"},
    {26102, ENGLISH, "", "waitingAConnection"},
    {26103, ENGLISH, "", "connected"},
    {26104, ENGLISH, "", "waitingAClose"},
    {26105, ENGLISH, "", "error"},
    {26106, ENGLISH, "", "active"},
    {26107, ENGLISH, "", "busy"},
    {26220, ENGLISH, "", "Server state não defined"},
    {26221, WHOLE, "", "Servidor pronto para operação||Server ready"},
    {26221, ENGLISH, "", "Server ready"},
    {26222, ENGLISH, "", "Server busy"},
    {26223, ENGLISH, "", "Server on fail"},
    {26224, ENGLISH, "", "Server denied connection"},
    {26280, WHOLE, "", "FCN_SRV_CNF"},
    {28000, WHOLE, "", "%d.%d.%02d%c"},
    {28004, WHOLE, "", "YC3:Projeto corrente foi modificado. Deseja salva-lo ?||Current project was modified. Save it ?"},
    {28004, ENGLISH, "YC3", "Current project was modified. Save it ?"},
    {28040, WHOLE, "", "SEM_NOME||NO_NAME"},
    {28041, WHOLE, "", "CLASS_NONE"},
    {28050, ENGLISH, "", "Product Info"},
    {28051, ENGLISH, "", "Version:"},
    {28052, ENGLISH, "", "Building:"},
    {28053, ENGLISH, "", "Release:"},
    {28055, ENGLISH, "", "Environment"},
    {28057, ENGLISH, "", "Credits"},
    {30003, WHOLE, "", "FCN_SRVCFG"},
    {30004, WHOLE, "", ".SXF"},
    {30009, WHOLE, "", "FCN_PROJ"},
    {30010, WHOLE, "", ".PRJ"},
    {30047, WHOLE, "", "FCN_ERROR"},
    {30048, WHOLE, "", ".ERR"},
    {30050, WHOLE, "", "Parâmetros do Plug||Plug Parameters"},
    {30051, WHOLE, "", "TServerConfig"},
    {30054, WHOLE, "", "Projeto||Project"},
    {30055, WHOLE, "", "TProject"},
    {30056, WHOLE, "", "Servidores||Servers"},
    {30057, WHOLE, "", "TServerLinks"},
    {30058, WHOLE, "", "Server"},
    {30059, WHOLE, "", "TServerLink"},
    {30095, WHOLE, "", "Users||Users"},
    {30096, WHOLE, "", "TUsers"},
    {30097, WHOLE, "", "User||User"},
    {30098, WHOLE, "", "TUser"},
    {30248, WHOLE, "", "Item com Erro||Item Error"},
    {30249, WHOLE, "", "TItemError"},
    {30260, WHOLE, "", "Gerência de Log||Log Manager"},
    {30260, ENGLISH, "", "Log Manager"},
    {30262, ENGLISH, "", "Enable Log"},
    {30265, ENGLISH, "", "Info"},
    {30266, ENGLISH, "", "Status"},
    {30267, ENGLISH, "", "Events"},
    {30269, ENGLISH, "", "Warning"},
    {30271, ENGLISH, "", "Error"},
    {30272, ENGLISH, "", "Max. log file size"},
    {30273, ENGLISH, "", "Number of log files"},
    {30305, ENGLISH, "", "click to open log file"},
    {30306, ENGLISH, "", "Open log file"},
    {30320, WHOLE, "", "Modo de Operação||Operation Mode"},
    {30320, ENGLISH, "", "Operation Mode"},
    {30321, ENGLISH, "", "Operation enabled"},
    {30322, ENGLISH, "", "Operating as client plug"},
    {30323, ENGLISH, "", "Operating as server plug"},
    {30324, ENGLISH, "", "Plug configuration"},
    {30510, ENGLISH, "", "%s started"},
    {30511, ENGLISH, "", "%s stopped"},
    {40219, ENGLISH, "ERW", "File not recognized by the environment."},
    {40220, ENGLISH, "ERW", "Versiow newer. Not possible to open with this environment."},
    {40280, ENGLISH, "ERW", "Invalid project name"},
    {40284, WHOLE, "", "ERW:Nenhuma lista selecionada||No list selected"},
    {40284, ENGLISH, "ERW", "No list selected"},
    {42001, ENGLISH, "ERW", "Invalid enviromment configuration base"},
    {42008, ENGLISH, "ERW", "Fail while searching for application install environment"},
    {42009, ENGLISH, "ERW", "Invalid command line parameters"},
    {45001, ENGLISH, "", "Yes"},
    {45002, ENGLISH, "", "No"},
    {45010, ENGLISH, "", "Ethernet server interface enabled"},
    {45011, ENGLISH, "", "Ethernet server interface disabled"},
    {45020, ENGLISH, "", "Close Environment"},
    {45021, ENGLISH, "", "Open Interface"},
    {45022, ENGLISH, "", "Product Info"},
    {45100, ENGLISH, "", "Client interface opened. Thread: %d"},
    {45101, ENGLISH, "", "Client connection (id: %d) closed by inactivity"},
    {46110, ENGLISH, "", "Authentication"},
    {46111, ENGLISH, "", "User name"},
    {46112, ENGLISH, "", "Passsord"},
    {46120, ENGLISH, "", "Server"},
    {46121, ENGLISH, "", "Client"},
    {46124, ENGLISH, "", "User name"},
    {46125, ENGLISH, "", "Access password"},
    {46128, ENGLISH, "", "K3V service URL"},
    {46129, ENGLISH, "", "K3V service Port"},
    {46131, ENGLISH, "", "Use Proxy"},
    {46132, ENGLISH, "", "URL"},
    {46133, ENGLISH, "", "Port"},
    {46134, ENGLISH, "", "User"},
    {46135, ENGLISH, "", "Password"},
    {46141, ENGLISH, "", "Application server address"},
    {46142, ENGLISH, "", "Application server port"},
    {46143, ENGLISH, "", "Local MAC address"},
    {46144, ENGLISH, "", "Application address"},
    {46145, ENGLISH, "", "Remote plug address"},
    {46146, ENGLISH, "", "Remote plug port"},
    {46147, ENGLISH, "", "Plug listen port"},
    {46148, ENGLISH, "", "Plug listen port"},
    {46149, ENGLISH, "", "Informations"},
    {55100, ENGLISH, "ERW", "No server item present"},
    {55200, ENGLISH, "ERW", "Specified client not found"},
    {55220, PORTUGUESE, "", "WAW:Nro. máximo de items atingido"},
    {55230, PORTUGUESE, "", "WAW:Conexão com o servidor K3V não estabelecida ou perdida"},
    {55231, PORTUGUESE, "", "WAW:Conexão com a aplicação servidora não estabelecida"},
    {55232, PORTUGUESE, "", "WAW:Conexão com o plug servidor não estabelecida ou perdida"},
    {55234, PORTUGUESE, "", "WAW:Estado inválido para o plug client"},
    {55236, PORTUGUESE, "", "ERW:Mensagem recebida em estado inválido"},
    {55237, PORTUGUESE, "", "ERW:Objeto da gerencia da conexão com cliente remoto não encontrado"},
    {55238, PORTUGUESE, "", "ERW:Falha no processo de criação de um novo tunel de conexões"},
    {55239, PORTUGUESE, "", "ERW:Projeto inválido ou não encontrado"},
    {55240, PORTUGUESE, "", "ERW:Base de conexao não encontrada"},
    {55241, PORTUGUESE, "", "ERW:Parâmetros da base de projetos inválido"},
    {55242, PORTUGUESE, "", "ERW:Servidor K3V inválido"},
    {55243, WHOLE, "", "WAW:Usuário inválido para acesso"},
    {55244, WHOLE, "", "WAW:Senha inválida"},
    {55245, PORTUGUESE, "", "ERW:Versão do servidor K3V inválida"},
    {55350, WHOLE, "", "ERW:Sem servidores disponíveis para utilização||No servers available for use"},
    {63000, WHOLE, "", "Quenlar"},
    {63010, WHOLE, "", "K3V Plug"},
    {63015, WHOLE, "", "app"},
    {63020, WHOLE, "", "K3VPlug"},
    {63030, ENGLISH, "", "Gateway K3V"},
    {63031, WHOLE, "", "K3V Plug"},
    {63032, WHOLE, "", "K3V Plug"},
    {63033, ENGLISH, "", "K3V server gateway"},
    {63040, WHOLE, "", "k3v_plug"},
};
// clang-format on

std::string KindLetters(const std::string& raw) {
  // The kind has to be recognised before the letters are cut off, since a text without a kind also
  // has three first characters: "CLASS_NONE" would otherwise give "CLA". With a kind, "ERW:Item
  // inválido||Invalid item" gives "ERW"; without one the result is empty, so two texts without a
  // kind compare as equal.
  return Messages::MessageKindIndex(raw) == KIND_NONE ? std::string() : raw.substr(0, 3);
}

// Goes from the quotes to the table, so it notices a missing or altered entry but not a row that
// nobody quotes. Such rows are covered by the tests that iterate over StringTableRows.
TEST(StringTable, QuotedTextsAreEntriesAsQuoted) {
  for (const TQuote& quote : kQuotes) {
    // The checks below compare texts only, so a failure message would not say which quote it
    // belongs to. The trace adds the id and ends with each round of the loop.
    SCOPED_TRACE(quote.id);
    const char* entry = FindStringEntry(quote.id);
    // Must be an ASSERT, because building a std::string from a null pointer is undefined
    // behaviour. It leaves the whole test at the first missing id, so later quotes stay unchecked
    // until that one is found; the EXPECT checks further down let the loop go on.
    ASSERT_NE(entry, nullptr);
    const std::string raw = entry;
    // The entries are compared as Latin-1, where "ã" is one byte; in UTF-8 it takes two. Without
    // the conversion "Não" would be four bytes against three, and every quote with an accented
    // letter would fail.
    const std::string quoted = Messages::Utf8ToLatin1(quote.utf8);
    // These two exist to fill the third argument of PickLanguageAlternative. Their values are not
    // checked afterwards; the kind is compared through KindLetters instead.
    int32_t kind = KIND_NONE;
    int32_t quotedKind = KIND_NONE;
    switch (quote.part) {
      case WHOLE:
        // Compares prefix, separator and both languages at once. In 15471 even the blank after
        // "||" counts.
        EXPECT_EQ(raw, quoted);
        break;
      case PORTUGUESE:
        // Here the kind comes from the quote's own text, not from the kind field: "WAW:Nro. máximo
        // de items atingido" demands an entry that starts with the kind WAW.
        EXPECT_EQ(KindLetters(raw), KindLetters(quoted));
        // Both sides go through the same selection, so the quote may keep its prefix and needs no
        // "||". Only alternative 0 is compared; an English text in the entry is neither required
        // nor checked by this case.
        EXPECT_EQ(PickLanguageAlternative(raw, 0, kind), PickLanguageAlternative(quoted, 0, quotedKind));
        break;
      case ENGLISH:
        // The quote is the bare alternative, so only the entry is taken apart. For 15441 the entry
        // "ERW:Item não encontrado||Item not found" has to give "Item not found" as alternative 1.
        EXPECT_EQ(PickLanguageAlternative(raw, 1, kind), quoted);
        // Comparing an empty kind would demand an entry without a kind, which is more than the
        // quote claims.
        if (*quote.kind != '\0') {
          // For 28004 the entry begins with "YC3:", so the letters have to be "YC3". A changed
          // kind fails here even if the English text is still right.
          EXPECT_EQ(KindLetters(raw), quote.kind);
        }
        break;
    }
  }
}

// Entries with one text for every language.
const std::set<int32_t> kOneTextMessages = {15412, 55243, 55244};
// File-format and protocol constants: one exact text, whatever the user's language.
const std::set<int32_t> kConstants = {26280, 28041, 30003, 30004, 30009, 30010, 30047, 30048, 30051, 30055,
                                      30057, 30059, 30096, 30098, 30249, 63000, 63010, 63015, 63020, 63040};

// Both ends belong to the range: 22000 and 22023 count, while 22033 to 22036 do not and so need a
// Portuguese text. The result is compared for equality with the emptiness of the Portuguese text,
// so a tag row that gains one fails just as another row that loses its own does.
bool IsDialogTag(int32_t id) {
  return id >= 22000 && id <= 22023;
}

// Goes from the table to the rules, so a new row is checked without being listed anywhere. A new
// message that has a kind but a single text must be added to kOneTextMessages, and one meant to
// stay the same in every language belongs in kConstants.
TEST(StringTable, EveryRowShowsATextInPortugueseAndEnglish) {
  // The search text has to be in the same encoding as the message texts. Left in UTF-8, its "ã"
  // would not match the Latin-1 byte, and the two searches below would pass even when the
  // not-found text was returned.
  const std::string notFound = Messages::Utf8ToLatin1("Mensagem especificada não encontrada");
  for (const Messages::TStringTableRow& row : Messages::StringTableRows()) {
    SCOPED_TRACE(row.id);
    const std::string raw = row.text;
    // Language 0 is Portuguese and 1 is English. These texts are fetched by id, through the lookup
    // that callers use, while raw is taken straight from the row.
    const std::string portuguese = Messages::GetMessageText(row.id, 0);
    const std::string english = Messages::GetMessageText(row.id, 1);
    // Searches for the text instead of comparing for equality, so it is also noticed when other
    // text surrounds it.
    EXPECT_EQ(portuguese.find(notFound), std::string::npos);
    EXPECT_EQ(english.find(notFound), std::string::npos);
    // Holds for every row, including those without "||": a constant such as ".SXF" has to come out
    // in English too.
    EXPECT_FALSE(english.empty());
    // The dialog's Tag texts are empty in Portuguese, so that the form keeps its own captions.
    EXPECT_EQ(portuguese.empty(), IsDialogTag(row.id));

    int32_t kind = KIND_NONE;
    // A message with a kind needs a text in each language. The listed exceptions have just one,
    // such as "ERW:Fifo undeflow", which contains no second alternative that could be demanded.
    if (Messages::MessageKindIndex(raw) != KIND_NONE && kOneTextMessages.count(row.id) == 0) {
      EXPECT_FALSE(PickLanguageAlternative(raw, 0, kind).empty());
      // Asks the raw entry, because a filled result from GetMessageText does not prove that a
      // translation exists: the check above expects one even for 15412, which has a single text.
      EXPECT_FALSE(PickLanguageAlternative(raw, 1, kind).empty());
    }
    // Only ids that have a row get here, so a constant missing from the table would go unnoticed
    // in this loop. The quote list covers that case, as it holds each of these ids as WHOLE.
    if (kConstants.count(row.id) != 0) {
      // A prefix or a second alternative would turn a fixed name into a message that varies with
      // the language, so both are ruled out. "Users||Users" in 30095 has equal halves but still
      // counts as a translated text, not as a constant.
      EXPECT_EQ(Messages::MessageKindIndex(raw), KIND_NONE);
      EXPECT_EQ(raw.find("||"), std::string::npos);
    }
  }
}

// An absent id has to be reported as a null pointer, not as an empty string. Giving one of these
// ids a text means taking it out of the list.
TEST(StringTable, IdsWithoutEntry) {
  // The suspended socket state and the example of a missing id have no entry; the vendor rows after the
  // maker and the vendor list's end row carry no text.
  for (int32_t id : {15407, 26108, 15101, 15331, 15332, 15333, 15334}) {
    // The id is streamed into the message because the ids share one line of code; the loop goes on
    // after a failure, so one run names every id that unexpectedly has an entry.
    EXPECT_EQ(FindStringEntry(id), nullptr) << id;
  }
  // Ties two ids to the same text without repeating it here, so a change to one has to be made to
  // the other. The quote list fixes the text of 63000 itself.
  EXPECT_EQ(Messages::GetMessageText(15330, 0), Messages::GetMessageText(63000, 0));
}

// Checks the order of the rows and the lookup in one pass, so each id that iteration delivers, the
// first and the last included, must also be found by FindStringEntry.
TEST(StringTable, RowsAreSortedAndFound) {
  // Lies below every valid id, so the first row passes the comparison without a special case.
  int32_t previous = -1;
  for (const Messages::TStringTableRow& row : Messages::StringTableRows()) {
    // Strictly less, so duplicates fail as well as rows out of order: 15401 followed by 15402
    // passes, a second 15401 does not.
    EXPECT_LT(previous, row.id);
    // The text found has to be that of this very row; a lookup that lands on a neighbour fails
    // here.
    EXPECT_EQ(FindStringEntry(row.id), row.text);
    previous = row.id;
  }
  // Zero, a negative id and one above the table's range must give null, not the nearest row.
  // Together with the starting value of -1 this means that the ids in the table begin above zero.
  EXPECT_EQ(FindStringEntry(0), nullptr);
  EXPECT_EQ(FindStringEntry(-5), nullptr);
  EXPECT_EQ(FindStringEntry(99999), nullptr);
}

}  // namespace
