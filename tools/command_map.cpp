// Writes the page's command map (TypeScript) from the program's command
// registry and the shell's own "plugin:" commands: every command the native
// side declares, with its arguments as the page passes them, so the page's
// calls are checked by its type check.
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
#include "shell/shell_commands.h"

namespace {

using quenza::command_args::ArgDeclaration;
using quenza::command_args::CommandDeclaration;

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

// A name that is no identifier ("plugin:event|listen") is quoted.
std::string property(std::string_view name) {
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) plain = false;
  return plain ? std::string(name) : '"' + std::string(name) + '"';
}

std::string render(std::vector<const CommandDeclaration*> commands) {
  std::sort(commands.begin(), commands.end(),
            [](const CommandDeclaration* a, const CommandDeclaration* b) { return a->name < b->name; });
  std::set<std::string> records;
  for (const CommandDeclaration* c : commands)
    for (const ArgDeclaration& a : c->args)
      if (is_record(a.type)) records.insert(base_of(a.type));

  std::ostringstream out;
  out << "// Generated from the native command registry by the build (tools/command_map.cpp); do not edit.\n"
         "// Every command the native side declares, with its arguments as the page passes them.\n"
         "import type { Channel } from \"./channel\";\n"
         "import type { RawBody } from \"./types\";\n\n"
         "// Records the native side reads with its own readers.\n";
  for (const std::string& r : records) out << "type " << r << " = object;\n";
  out << "\nexport interface NativeCommands {\n";
  for (const CommandDeclaration* c : commands) {
    out << "  " << property(c->name) << ": ";
    if (c->raw_body) {
      // Bytes with their headers, or the same fields as JSON.
      out << "RawBody | Record<string, unknown>;\n";
      continue;
    }
    if (c->args.empty()) {
      out << "Record<string, never>;\n";
      continue;
    }
    out << "{ ";
    for (const ArgDeclaration& a : c->args) {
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
  for (const CommandDeclaration* c : commands) {
    if (c->answer != quenza::command_args::AnswerKind::bytes) continue;
    out << (first ? " " : " | ") << '"' << c->name << '"';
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
  quenza::app::register_all_handlers(registry);
  for (const auto& problem : registry.problems()) std::cerr << "command registry: " << problem << "\n";
  if (!registry.problems().empty()) return 1;
  const auto plugin_commands = quenza::shell::plugin_command_declarations();
  std::vector<const CommandDeclaration*> commands;
  for (const auto& c : registry.commands()) commands.push_back(&c.declaration);
  for (const auto& c : plugin_commands) commands.push_back(&c);
  const std::string text = render(std::move(commands));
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
