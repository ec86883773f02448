// Writes the page's command map (TypeScript) from the program's command
// registry: every command the native side declares, with its arguments as
// the page passes them, so the page's calls are checked by its type check.
//
//   command_map FILE          writes FILE when its text differs
//   command_map --check FILE  fails, saying so, when FILE differs
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/register_handlers.h"
#include "lib/handlers.h"

namespace {

using quenza::lib::ArgDeclaration;
using quenza::lib::Command;

// Records the native side reads with its own readers; on the page they are
// the page's own typed objects, so here they only need to be objects.
bool is_record(std::string_view type) {
  return !type.empty() && type[0] >= 'A' && type[0] <= 'Z' && type != "Channel";
}

std::string base_of(std::string_view type) {
  if (type.ends_with("[]")) type.remove_suffix(2);
  return std::string(type);
}

std::string ts_type(std::string_view type) {
  if (type == "Channel") return "Channel<any>";
  if (type == "Channel[]") return "Channel<any>[]";
  return std::string(type);
}

std::string render(const quenza::lib::HandlerRegistry& registry) {
  std::vector<const Command*> commands;
  for (const Command& c : registry.commands()) commands.push_back(&c);
  std::sort(commands.begin(), commands.end(),
            [](const Command* a, const Command* b) { return a->declaration.name < b->declaration.name; });
  std::set<std::string> records;
  for (const Command* c : commands)
    for (const ArgDeclaration& a : c->declaration.args)
      if (is_record(a.type)) records.insert(base_of(a.type));

  std::ostringstream out;
  out << "// Generated from the native command registry by the build (tools/command_map.cpp); do not edit.\n"
         "// Every command the native side declares, with its arguments as the page passes them.\n"
         "import type { Channel } from \"./channel\";\n"
         "import type { RawBody } from \"./types\";\n\n"
         "// Records the native side reads with its own readers.\n";
  for (const std::string& r : records) out << "type " << r << " = object;\n";
  out << "\nexport interface NativeCommands {\n";
  for (const Command* c : commands) {
    out << "  " << c->declaration.name << ": ";
    if (c->declaration.raw_body) {
      // Bytes with their headers, or the same fields as JSON.
      out << "RawBody | Record<string, unknown>;\n";
      continue;
    }
    if (c->declaration.args.empty()) {
      out << "Record<string, never>;\n";
      continue;
    }
    out << "{ ";
    for (const ArgDeclaration& a : c->declaration.args) {
      out << a.key << (a.optional ? "?: " : ": ") << ts_type(a.type);
      if (a.optional) out << " | null";
      out << "; ";
    }
    out << "};\n";
  }
  out << "}\n\n"
         "export type NativeCommandName = keyof NativeCommands;\n\n"
         "/** The commands that answer raw bytes (an ArrayBuffer) rather than JSON. */\n"
         "export type BytesAnswerCommand =";
  bool first = true;
  for (const Command* c : commands) {
    if (c->declaration.answer != quenza::lib::AnswerKind::bytes) continue;
    out << (first ? " " : " | ") << '"' << c->declaration.name << '"';
    first = false;
  }
  if (first) out << " never";
  out << ";\n";
  return out.str();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: command_map [--check] FILE\n";
    return 2;
  }
  const std::string path = argv[argc - 1];
  quenza::lib::HandlerRegistry registry;
  quenza::lib::register_all_handlers(registry);
  for (const auto& problem : registry.problems()) std::cerr << "command registry: " << problem << "\n";
  if (!registry.problems().empty()) return 1;
  const std::string text = render(registry);
  if (read_file(path) == text) return 0;
  if (check) {
    std::cerr << path << " does not match the native command registry; build the project to write it anew\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::cerr << "cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
