/*
 * Wraps libxml2 so that callers deal in Latin-1 strings, int32 values and an owning document
 * pointer while the tree holds UTF-8. Attribute text going in passes through AddAttr, which cuts
 * and filters it before Latin1ToUtf8; text coming out is held by TXmlProp, which frees libxml2's
 * copy, and most of it then passes Utf8ToLatin1. Elements are plain pointers into a document and
 * are valid only while its TXmlDocPtr lives. Readers report failure by -1, whereas the attribute
 * writers return nothing and leave the attribute out.
 */
#include "Support/xiXmlText.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>

namespace {

// Changes the pointer type only; the text must already be UTF-8 or plain ASCII.
const xmlChar* Xml(const char* text) noexcept {
  return reinterpret_cast<const xmlChar*>(text);
}

// An attribute's value as libxml2 returns it, released with xmlFree.
class TXmlProp {
 public:
  // A null element or name ends up the same as a missing attribute, so the readers need no checks
  // of their own.
  TXmlProp(TXmlElement element, const char* name) noexcept
      : m_value(element != nullptr && name != nullptr ? xmlGetProp(element, Xml(name)) : nullptr) {}
  ~TXmlProp() {
    if (m_value != nullptr) xmlFree(m_value);
  }
  // A copy would release the same string twice.
  TXmlProp(const TXmlProp&) = delete;
  TXmlProp& operator=(const TXmlProp&) = delete;
  [[nodiscard]] bool Present() const noexcept { return m_value != nullptr; }
  // The view points into the owned string and must not outlive this object. It is empty for a
  // missing attribute and for an empty one alike; Present tells them apart.
  [[nodiscard]] std::string_view Text() const noexcept {
    return m_value == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(m_value));
  }

 private:
  xmlChar* m_value;
};

// XML 1.0 holds no character below 0x20 other than tab, LF and CR, not even as a character
// reference: a document that carried one would not read back.
bool IsXmlChar(char c) noexcept {
  // Where char is signed, a byte such as 0xE9 is negative and would fall below 0x20 without this
  // cast.
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r';
}

void AddAttr(TXmlElement element, const char* name, std::string_view latin1) {
  if (element == nullptr || name == nullptr) return;
  // A NUL ends an attribute's text in XML; what follows it cannot be stored.
  latin1 = latin1.substr(0, latin1.find('\0'));
  // Declared outside the block because latin1 may view it until the conversion below is done.
  std::string storable;
  if (!std::all_of(latin1.begin(), latin1.end(), IsXmlChar)) {
    std::copy_if(latin1.begin(), latin1.end(), std::back_inserter(storable), IsXmlChar);
    latin1 = storable;
  }
  const std::optional<std::string> utf8 = Latin1ToUtf8(latin1);
  // xmlNewProp does not look for an attribute of the same name, so a name may be written only once
  // per element; a duplicate would make the document ill-formed.
  if (utf8) xmlNewProp(element, Xml(name), Xml(utf8->c_str()));
}

}  // namespace

void TXmlDocFree::operator()(_xmlDoc* document) const noexcept {
  xmlFreeDoc(document);
}

TXmlDocPtr ParseXmlBytes(std::string_view bytes) {
  // xmlReadMemory takes its size as an int; the second test guards that cast independently of the
  // value of MAX_XML_BYTES.
  if (bytes.size() > MAX_XML_BYTES || bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
  // No XML_PARSE_NOENT, XML_PARSE_DTDLOAD or XML_PARSE_HUGE: entities stay references, no external
  // subset or entity is loaded, and libxml2's depth and amplification limits hold.
  constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  return TXmlDocPtr(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
}

TXmlDocPtr NewXmlDocument(const std::string& rootName) {
  TXmlDocPtr document(xmlNewDoc(Xml("1.0")));
  if (!document) return nullptr;
  const std::optional<std::string> name = Latin1ToUtf8(rootName);
  // Converted before the root node exists, so this return has only the document to release, which
  // its pointer does.
  if (!name) return nullptr;
  xmlNodePtr root = xmlNewNode(nullptr, Xml(name->c_str()));
  if (root == nullptr) return nullptr;
  // From here the document owns the root and frees it along with itself.
  xmlDocSetRootElement(document.get(), root);
  return document;
}

TXmlElement XmlRootElement(_xmlDoc* document) noexcept {
  return document == nullptr ? nullptr : xmlDocGetRootElement(document);
}

// A name with a character outside Latin-1 also gives an empty string, so it matches no expected
// name.
std::string XmlElementName(TXmlElement element) {
  if (element == nullptr || element->name == nullptr) return {};
  return Utf8ToLatin1(reinterpret_cast<const char*>(element->name)).value_or(std::string());
}

TXmlElement XmlFirstElement(TXmlElement parent) noexcept {
  if (parent == nullptr) return nullptr;
  for (xmlNodePtr node = parent->children; node != nullptr; node = node->next)
    if (node->type == XML_ELEMENT_NODE) return node;
  return nullptr;
}

TXmlElement XmlNextElement(TXmlElement element) noexcept {
  if (element == nullptr) return nullptr;
  for (xmlNodePtr node = element->next; node != nullptr; node = node->next)
    if (node->type == XML_ELEMENT_NODE) return node;
  return nullptr;
}

// The returned element belongs to parent's tree and must not be freed by the caller.
TXmlElement XmlAppendElement(TXmlElement parent, const std::string& name) {
  if (parent == nullptr) return nullptr;
  const std::optional<std::string> utf8 = Latin1ToUtf8(name);
  if (!utf8) return nullptr;
  xmlNodePtr element = xmlNewNode(nullptr, Xml(utf8->c_str()));
  if (element == nullptr) return nullptr;
  return xmlAddChild(parent, element);
}

std::optional<std::string> Latin1ToUtf8(std::string_view latin1) {
  if (latin1.empty()) return std::string();
  // The output can be twice as long as the input and libxml2 counts in int, hence half of INT_MAX.
  if (latin1.size() > static_cast<size_t>(INT_MAX / 2)) return std::nullopt;
  std::string utf8(latin1.size() * 2, '\0');  // at most two bytes per character
  int outLength = static_cast<int>(utf8.size());
  int inLength = static_cast<int>(latin1.size());
  const int result = isolat1ToUTF8(reinterpret_cast<unsigned char*>(utf8.data()), &outLength,
                                   reinterpret_cast<const unsigned char*>(latin1.data()), &inLength);
  // Both lengths are updated by the call: inLength to the bytes consumed, outLength to those
  // written. The bytes E9 41 become C3 A9 41, so the 4-byte buffer is then cut to 3.
  if (result < 0 || inLength != static_cast<int>(latin1.size())) return std::nullopt;
  utf8.resize(static_cast<size_t>(outLength));
  return utf8;
}

std::optional<std::string> Utf8ToLatin1(std::string_view utf8) {
  if (utf8.empty()) return std::string();
  if (utf8.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  std::string latin1(utf8.size(), '\0');  // never more characters than bytes
  int outLength = static_cast<int>(latin1.size());
  int inLength = static_cast<int>(utf8.size());
  const int result = UTF8Toisolat1(reinterpret_cast<unsigned char*>(latin1.data()), &outLength,
                                   reinterpret_cast<const unsigned char*>(utf8.data()), &inLength);
  // A sequence cut off at the end need not give a negative result, only fewer bytes consumed. "A"
  // followed by a lone C3 consumes 1 of 2 bytes and is refused.
  if (result < 0 || inLength != static_cast<int>(utf8.size())) return std::nullopt;
  latin1.resize(static_cast<size_t>(outLength));
  return latin1;
}

int GetIntAttr(TXmlElement element, const char* name, int32_t& value) {
  const TXmlProp prop(element, name);
  const std::string_view text = prop.Text();
  if (text.empty()) return -1;
  // Parsed into a local because "12x" yields 12 before the end test refuses it; value must stay
  // untouched then.
  int32_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
  if (error != std::errc() || end != text.data() + text.size()) return -1;
  value = parsed;
  return 0;
}

int GetStrAttr(TXmlElement element, const char* name, std::string& value) {
  const TXmlProp prop(element, name);
  // Presence is tested, not length: an attribute with empty text is valid and gives an empty
  // string.
  if (!prop.Present()) return -1;
  std::optional<std::string> latin1 = Utf8ToLatin1(prop.Text());
  if (!latin1) return -1;
  value = std::move(*latin1);
  return 0;
}

int GetBufAttr(TXmlElement element, const char* name, char* buffer, size_t capacity) {
  if (buffer == nullptr || capacity == 0) return -1;
  // Done before anything else can fail, so the caller has a terminated buffer after a failed read
  // too.
  buffer[0] = '\0';
  std::string text;
  if (GetStrAttr(element, name, text) != 0) return -1;
  // Capacity 0 was refused above, so the subtraction cannot wrap. With capacity 4, "abcdef" is
  // stored as "abc".
  const size_t length = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return 0;
}

void SetIntAttr(TXmlElement element, const char* name, int32_t value) {
  char text[16];
  // The longest result, "-2147483648", has 11 characters. to_chars writes no terminating zero, so
  // the length must come from end.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  (void)error;  // an int32 always fits
  AddAttr(element, name, std::string_view(text, static_cast<size_t>(end - text)));
}

void SetStrAttr(TXmlElement element, const char* name, const std::string& value) {
  AddAttr(element, name, value);
}

// Null writes an attribute with empty text instead of none, and GetStrAttr reads it back
// successfully as an empty string.
void SetBufAttr(TXmlElement element, const char* name, const char* value) {
  AddAttr(element, name, value == nullptr ? std::string_view() : std::string_view(value));
}
