/*
 * Turns command-line arguments into options and table names, and writes the usage text, both from
 * the rows of one constant table filtered by program name. Parsing goes left to right: each
 * argument is a table, the end marker or an option, and an option may consume the argument after
 * it. Options are stored under their long names, so lookups must use those, whichever form was
 * typed.
 */
#include "options.hpp"

#include <algorithm>
#include <stdexcept>

namespace cycle_program {

bool takes(std::string_view program, const Option& option) {
  for (std::size_t k = 0; k < option.programs.size();) {
    // Compares whole words, so "stirling" does not match inside "stirling-plot". For "stirling
    // stirling-plot" the words end at 8 and, with no blank left, at the size 22; k then becomes 23
    // and the loop ends.
    const std::size_t end = std::min(option.programs.find(' ', k), option.programs.size());
    if (option.programs.substr(k, end - k) == program) return true;
    k = end + 1;
  }
  return false;
}

bool Arguments::has(std::string_view long_name) const {
  return std::any_of(given.begin(), given.end(),
                     [&](const auto& g) { return g.first == long_name; });
}

std::optional<std::string> Arguments::value(std::string_view long_name) const {
  std::optional<std::string> v;
  // No early exit: a later occurrence overwrites an earlier one.
  for (const auto& [name, value] : given)
    if (name == long_name) v = value;
  return v;
}

namespace {

// The program's option written as arg begins (a whole name, or a name and its attached value),
// with the attached value; none when no option of the program begins arg.
const Option* option_of(std::string_view program, std::string_view arg,
                        std::optional<std::string>& attached) {
  for (const Option& o : options) {
    if (!takes(program, o)) continue;
    // An exact name leaves attached empty, which tells parse to look for the value in the next
    // argument.
    if (arg == o.long_name || (!o.short_name.empty() && arg == o.short_name)) return &o;
    if (o.value.empty()) continue;
    if (arg.starts_with(o.long_name) && arg.size() > o.long_name.size() &&
        arg[o.long_name.size()] == '=') {
      attached = std::string(arg.substr(o.long_name.size() + 1));
      return &o;
    }
    // Everything after the short name is the value, an equals sign included: "-o=a.svg" gives
    // "=a.svg".
    if (!o.short_name.empty() && arg.starts_with(o.short_name)) {
      attached = std::string(arg.substr(o.short_name.size()));
      return &o;
    }
  }
  return nullptr;
}

// An option as the usage shows it: "-o, --output FILE", "    --version".
std::string synopsis(const Option& o) {
  std::string s = o.short_name.empty() ? "    " : std::string(o.short_name) + ", ";
  s += o.long_name;
  if (!o.value.empty()) s += " " + std::string(o.value);
  return s;
}

}  // namespace

Arguments parse(std::string_view program, std::span<const char* const> args) {
  Arguments a;
  bool options_end = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!options_end && arg == "--") {
      options_end = true;
      continue;
    }
    // A lone "-" and an empty argument also count as tables.
    if (options_end || arg == "-" || !arg.starts_with("-")) {
      a.tables.emplace_back(arg);
      continue;
    }
    std::optional<std::string> value;
    const Option* o = option_of(program, arg, value);
    if (o == nullptr) {
      throw std::runtime_error(std::string(program) + ": unknown option '" + std::string(arg) +
                               "' (" + std::string(program) + " --help lists the options)");
    }
    // "--output=" has an attached value, though an empty one, so it does not consume the next
    // argument.
    if (!o->value.empty() && !value) {
      if (i + 1 == args.size()) {
        throw std::runtime_error(std::string(program) + ": " + std::string(arg) + " needs a " +
                                 std::string(o->value));
      }
      // The next argument is taken whatever it looks like, even "--" or another option.
      value = args[++i];
    }
    a.given.emplace_back(o->long_name, value.value_or(""));
  }
  return a;
}

std::string usage(std::string_view program, std::string_view summary, std::string_view epilogue) {
  std::string text = "Usage: " + std::string(program) + " [OPTION]... [TABLE]...\n\n";
  text += summary;
  text += "\n";
  std::vector<std::pair<std::string, std::string_view>> lines;
  for (const Option& o : options) {
    if (takes(program, o)) lines.emplace_back(synopsis(o), o.help);
  }
  lines.emplace_back("    --", "end the options: every argument after it names a table");
  std::size_t width = 0;
  for (const auto& [left, help] : lines)
    width = std::max(width, left.size());
  // width is the longest left column, so the subtraction cannot wrap: with a width of 17, "-h,
  // --help" (10) gets 9 blanks.
  for (const auto& [left, help] : lines)
    text += "  " + left + std::string(width + 2 - left.size(), ' ') + std::string(help) + "\n";
  text += "\n";
  text += epilogue;
  return text;
}

}  // namespace cycle_program
