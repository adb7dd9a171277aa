/*
 * Parses the command line into a single result, then acts on whichever alternative it holds:
 * version text, usage text, playing a chart, or dying with a message.
 */
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ext/platform.hpp"
#include "quorvane/play.hpp"
#include "quorvane/usage.hpp"
#include "quorvane/version.hpp"
#include "ui/common.hpp"
#include "ui/options.hpp"

int main(int argc, char** argv) {
  ext::platform::hold_standard_streams();
  // argv[0] is the program name; a list without even that has no options either.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  ui::ParsingResult result = ui::parse_opts(args, ui::get_path_from_dialog);
  std::visit(
      [](auto&& r) {
        using T = std::decay_t<decltype(r)>;
        // The test must be `if constexpr`: the lambda is compiled once per alternative, and
        // `path`, `opts` or `message` need not exist in the others.
        if constexpr (std::is_same_v<T, ui::ShowVersion>) {
          ui::print_stdout(quorvane::version() + "\n", "version");
        } else if constexpr (std::is_same_v<T, ui::ShowUsage>) {
          quorvane::usage();
        } else if constexpr (std::is_same_v<T, ui::PathAndOptions>) {
          quorvane::play(std::move(r.path), std::move(r.opts));
        } else {
          // A new alternative without a `message` lands here and fails to compile.
          ui::die(r.message);
        }
      },
      std::move(result));
  return 0;
}
