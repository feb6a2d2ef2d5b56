// reference: the parts of docs/tvl-reference.md and docs/tvl.7 made from the language table,
// and the man page made from the reference.
#pragma once
#include <string>

// The "Commands" part of the reference: an entry for every word of its own, the aliases named
// in their word's entry, the words the bundled emulator does not run in one list.
std::string reference_commands_markdown();
// The text between the lines `<!-- begin NAME -->` and `<!-- end NAME -->` of `text`; false
// when they are missing.
bool generated_block(const std::string& text, const std::string& name, std::string* block);
// `text` with that block replaced by `block`.
std::string with_generated_block(const std::string& text, const std::string& name, const std::string& block);
// tvl(7) from the reference: its headings, paragraphs, lists, tables and code blocks in man(7).
std::string man_page_from_markdown(const std::string& markdown);
