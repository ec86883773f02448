// A command's arguments: a plain struct whose public members are the keys the
// page passes, described once for the reader, e.g.
//
//   struct GetBoardArgs {
//     std::string boardId;
//     std::optional<bool> withImages;  // may be left out or null
//   };
//   BOOST_DESCRIBE_STRUCT(GetBoardArgs, (), (boardId, withImages))
//
// read_arguments reads the members in declaration order; the first refusal
// wins and names the command and the key, in the command family's words
// (wording.h):
//   invalid args `boardId` for command `get_board`: missing required key `boardId`
//   invalid args `boardId` for command `get_board`: invalid type: integer `5`, expected a string
// A key given twice keeps its last value; keys the record lacks are skipped;
// a payload that is not an object holds no keys; a raw bytes payload fails the
// first member (a command without members reads any payload).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/describe/class.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include "command_args/arg_types.h"
#include "command_args/declaration.h"
#include "command_args/wording.h"
#include "core/result.h"
#include "shell_api/command_request.h"

namespace quenza::command_args {

// The record of a command that takes no arguments.
struct NoArgs {};
BOOST_DESCRIBE_STRUCT(NoArgs, (), ())

template <class Args>
using ArgMembers = boost::describe::describe_members<Args, boost::describe::mod_public>;

namespace detail {

// The object the keys are looked up in (null when the payload holds no keys),
// or the refusal of a payload that holds no JSON.
Result<const json::Node*> keyed_payload(const shell::CommandRequest& request, std::string_view command,
                                        std::string_view first_key, const RefusalWording& wording);
// The last member named `key`, or null.
const json::Node* find_key(const json::Node* object, std::string_view key);

template <class T>
bool read_member(const json::Node* object, const shell::CommandRequest& request, std::string_view command,
                 std::string_view key, T& out, const RefusalWording& wording, std::optional<Error>& failure) {
  const json::Node* v = find_key(object, key);
  ArgFault fault;
  if constexpr (kIsOptionalArg<T>) {
    if (!v || v->is_null()) return true;
    if constexpr (requires { out.emplace(); }) {
      if (ArgReader<T>::type::read(*v, request, out.emplace(), fault)) return true;
      out.reset();
    } else {
      // Loose: a value of another type is as good as none.
      if (!ArgReader<T>::type::read(*v, request, out.value.emplace(), fault)) out.value.reset();
      return true;
    }
  } else {
    if (!v) {
      failure = wording.missing(command, key);
      return false;
    }
    if (ArgType<T>::read(*v, request, out, fault)) return true;
  }
  failure = wording.refused(command, key, fault);
  return false;
}

}  // namespace detail

template <class Args>
Result<Args> read_arguments(const shell::CommandRequest& request, std::string_view command,
                            const RefusalWording& wording = kAppWording) {
  static_assert(boost::describe::has_describe_members<Args>::value,
                "describe the argument record with BOOST_DESCRIBE_STRUCT");
  Args out{};
  using Members = ArgMembers<Args>;
  if constexpr (boost::mp11::mp_size<Members>::value > 0) {
    auto object = detail::keyed_payload(request, command, boost::mp11::mp_front<Members>::name, wording);
    if (!object.ok()) return std::move(object).error();
    std::optional<Error> failure;
    boost::mp11::mp_for_each<Members>([&](auto member) {
      if (!failure)
        detail::read_member(*object, request, command, member.name, out.*member.pointer, wording, failure);
    });
    if (failure) return std::move(*failure);
  }
  return out;
}

// The members as the page sees them, in reading order.
template <class Args>
std::vector<ArgDeclaration> arg_declarations() {
  std::vector<ArgDeclaration> declared;
  boost::mp11::mp_for_each<ArgMembers<Args>>([&](auto member) {
    using T = std::remove_cvref_t<decltype(std::declval<Args&>().*member.pointer)>;
    declared.push_back({member.name, ArgReader<T>::type::ts, kIsOptionalArg<T>});
  });
  return declared;
}

// The declaration of a command whose arguments read into `Args`.
template <class Args = NoArgs>
CommandDeclaration declaration(std::string_view name, RunMode run, CommandOptions options = {}) {
  return CommandDeclaration{std::string(name), run, options.answer, options.raw_body, arg_declarations<Args>()};
}

}  // namespace quenza::command_args
