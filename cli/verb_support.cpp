#include "cli/verb_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "extractor/results/csv_export.h"
#include "template/atomic_file.h"

namespace quor::cli {
namespace {

// "quor VERB: ", the start of each message.
std::string lead(std::string_view verb) { return "quor " + std::string(verb) + ": "; }

// Keeps rows that could not be written in a rescue file, and says where or that they are lost.
void rescue(std::string_view verb, const ResultList& rows) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  const Result<std::string> kept =
      writeNewPrivateFile(folder, "quor-" + std::string(verb) + "-", ".csv", csvText(rows));
  if (kept) {
    std::cerr << lead(verb) << "the " << rows.size() << " rows were written to " << kept.value()
              << " instead\n";
  } else {
    std::cerr << lead(verb) << "the " << rows.size()
              << " rows are lost: they could not be kept in a rescue file either ("
              << kept.status().message() << ")\n";
  }
}

}  // namespace

std::optional<ExtractionTemplate> loadTemplateFor(std::string_view verb, const std::string& path,
                                                  FieldsRule rule) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    std::cerr << lead(verb) << path << ": no such template file\n";
    return std::nullopt;
  }
  Result<ExtractionTemplate> loaded = readTemplate(path);
  if (!loaded) {
    std::cerr << lead(verb) << path
              << ": the template cannot be loaded: " << loaded.status().message() << "\n";
    return std::nullopt;
  }
  if (rule == FieldsRule::kRequired && loaded->fields.empty()) {
    std::cerr << lead(verb) << path << ": the template has no fields\n";
    return std::nullopt;
  }
  return std::move(loaded).value();
}

bool writeRows(std::string_view verb, const ResultList& rows, const std::string& output,
               OnWriteFailure onFailure) {
  if (output.empty()) {
    errno = 0;
    if (writeCsv(rows, std::cout) && std::cout.flush()) return true;
    const int error = errno;
    std::cerr << lead(verb) << "cannot write the CSV to standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return false;
  }
  const bool replaced = !writesInPlace(output);
  const Status written = writeCsvFile(rows, output);
  if (written) return true;
  std::cerr << lead(verb) << output << " was not written (" << written.message() << ")"
            << (replaced ? "; an existing file of that name is unchanged" : "") << "\n";
  if (onFailure == OnWriteFailure::kRescue) rescue(verb, rows);
  return false;
}

}  // namespace quor::cli
