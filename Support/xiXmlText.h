// libxml2 helpers of the item library: owning pointers, the one parser entry for outside bytes,
// the Latin-1 conversions and the attribute helpers that every class-data reader and writer uses.
//
// Texts inside the program are Latin-1 bytes; libxml2 holds UTF-8. Every name and text attribute
// crosses through Latin1ToUtf8 and Utf8ToLatin1. Numbers are written and read as signed decimal
// text ("%d").
//
// Threads: main thread only, like the items. The functions keep no state of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Support/xiCustomXItem.h"  // TXmlElement

struct _xmlDoc;  // libxml2's document

struct TXmlDocFree {
  void operator()(_xmlDoc* document) const noexcept;
};
using TXmlDocPtr = std::unique_ptr<_xmlDoc, TXmlDocFree>;

// The largest XML text that is parsed (an item file, a memory block, the clipboard).
inline constexpr size_t MAX_XML_BYTES = 64u * 1024u * 1024u;

// Parses bytes that the program holds (read from a file, a buffer or the clipboard), exactly their
// size. No network access, no DTD loading, no entity substitution: an external entity is never
// read, and entity references stay unexpanded nodes that the item readers pass over. Errors are not
// printed. Null when the bytes are not a well-formed document or exceed MAX_XML_BYTES.
[[nodiscard]] TXmlDocPtr ParseXmlBytes(std::string_view bytes);

// A new document of version "1.0" with a root element of that name (Latin-1); null when libxml2
// could not make it.
[[nodiscard]] TXmlDocPtr NewXmlDocument(const std::string& rootName);
[[nodiscard]] TXmlElement XmlRootElement(_xmlDoc* document) noexcept;

// The element's name (Latin-1); empty for null.
[[nodiscard]] std::string XmlElementName(TXmlElement element);
// The first element child of parent, and the next element sibling of element; text, comments,
// entity references and other nodes are passed over. Null when there is none.
[[nodiscard]] TXmlElement XmlFirstElement(TXmlElement parent) noexcept;
[[nodiscard]] TXmlElement XmlNextElement(TXmlElement element) noexcept;
// A new element of that name (Latin-1) appended to parent; null when libxml2 could not make it.
TXmlElement XmlAppendElement(TXmlElement parent, const std::string& name);

// Latin-1 to UTF-8: every byte is one character, so this fails only when libxml2 fails.
[[nodiscard]] std::optional<std::string> Latin1ToUtf8(std::string_view latin1);
// UTF-8 to Latin-1: nullopt when a character has no Latin-1 form or the text is not UTF-8 to the end.
[[nodiscard]] std::optional<std::string> Utf8ToLatin1(std::string_view utf8);

// Attribute readers: 0 on success, -1 when the attribute is missing or unusable; on -1 the value
// is left alone (GetBufAttr: emptied).
// A decimal int32, the whole text ("-5"; "12x", "", " 7", "+7" and out-of-range numbers give -1).
[[nodiscard]] int GetIntAttr(TXmlElement element, const char* name, int32_t& value);
// The text in Latin-1; -1 as well when it has a character outside Latin-1.
[[nodiscard]] int GetStrAttr(TXmlElement element, const char* name, std::string& value);
// Empties buffer, then copies the Latin-1 text in, cut to capacity - 1 bytes, and a NUL.
// -1 (buffer empty) when capacity is 0, the attribute is missing or not convertible.
[[nodiscard]] int GetBufAttr(TXmlElement element, const char* name, char* buffer, size_t capacity);
template <size_t N>
[[nodiscard]] int GetBufAttr(TXmlElement element, const char* name, char (&buffer)[N]) {
  return GetBufAttr(element, name, buffer, N);
}

// Attribute writers: add the attribute after the element's other attributes. A text ends at its
// first NUL, and the control characters that XML 1.0 cannot hold (below 0x20 except tab, LF and CR)
// are left out, so that a written document always reads back.
void SetIntAttr(TXmlElement element, const char* name, int32_t value);
void SetStrAttr(TXmlElement element, const char* name, const std::string& value);  // Latin-1
void SetBufAttr(TXmlElement element, const char* name, const char* value);         // NUL-terminated Latin-1
