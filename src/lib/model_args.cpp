/*
 * Reads board model arguments through the model's codec and passes its failure message on as the
 * argument's fault.
 */
#include "lib/model_args.h"

#include "model/json_io.h"

namespace quenza::lib {

template <class T>
bool ModelArg<T>::read(const json::Node& v, const shell::CommandRequest&, T& out, command_args::ArgFault& fault) {
  auto r = model::from_tree<T>(v);
  if (!r.ok()) {
    fault = command_args::ArgFault::said(r.message());
    return false;
  }
  out = std::move(r).value();
  return true;
}

// The template's body is visible only here, so a further model type needs its own line to link.
template struct ModelArg<model::Board>;
template struct ModelArg<model::BoardData>;
template struct ModelArg<model::ViewportState>;
template struct ModelArg<std::vector<model::Element>>;

}  // namespace quenza::lib
