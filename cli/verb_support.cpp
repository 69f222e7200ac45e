/*
 * Loads a verb's template with its checks, adds the output options and turns them into a row
 * export, and writes rows to standard output or to a file, with every message going to standard
 * error led by the verb's name. A verb calls addOutputOptions while building its command, then
 * rowExportFor once the template is loaded, and passes that export to writeRows. When a named
 * output cannot be written and the caller asks for kRescue, the same rows, formatted the same way,
 * go to a new file in the temporary folder instead.
 */
#include "cli/verb_support.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>

#include "template/atomic_file.h"

namespace quor::cli {
namespace {

// "quor VERB: ", the start of each message.
std::string lead(std::string_view verb) { return "quor " + std::string(verb) + ": "; }

// Keeps rows that could not be written in a rescue file, and says where or that they are lost.
void rescue(std::string_view verb, const ResultList& rows, const RowExport& how) {
  const char* tmpdir = std::getenv("TMPDIR");
  // An unset TMPDIR and an empty one both fall back to /tmp.
  const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  // The file name starts with quor-VERB- and ends in .jsonl for JSONL or .csv for both CSV
  // formats; the text is built by rowsText from the same export, so it is what the failed output
  // would have held.
  const Result<std::string> kept =
      writeNewPrivateFile(folder, "quor-" + std::string(verb) + "-",
                          how.format == RowFormat::kJsonl ? ".jsonl" : ".csv", rowsText(rows, how));
  // Either way one line goes to standard error; when the rescue fails too, the line carries the
  // message of that second failure.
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
  // The error_code overload keeps a path that cannot be examined from throwing; such a path, a
  // missing one and a directory are all reported as no such template file.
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
  // kOptional lets an empty field list through so the caller can report it itself.
  if (rule == FieldsRule::kRequired && loaded->fields.empty()) {
    std::cerr << lead(verb) << path << ": the template has no fields\n";
    return std::nullopt;
  }
  return std::move(loaded).value();
}

void addOutputOptions(CLI::App& verb, OutputChoice& choice) {
  // The keys are the words accepted after --format; CheckedTransformer rejects any other word and
  // maps an accepted one to its RowFormat.
  const std::map<std::string, RowFormat> formats{{"csv", RowFormat::kCsv},
                                                 {"csv-header", RowFormat::kCsvHeader},
                                                 {"jsonl", RowFormat::kJsonl}};
  verb.add_option("--format", choice.format,
                  "csv (the default: the extractor's CSV file, byte for byte), csv-header (a "
                  "header row of field names, one column per field, RFC 4180 quoting) or jsonl "
                  "(one JSON object per row, keyed by field name; joined values as arrays)")
      ->transform(CLI::CheckedTransformer(formats));
  verb.add_flag("--keep-order", choice.keepOrder,
                "write the rows in the order they were captured instead of Name order");
}

RowExport rowExportFor(const OutputChoice& choice, const ExtractionTemplate& tmpl) {
  RowExport how;
  how.format = choice.format;
  how.order = choice.keepOrder ? RowOrder::kCapture : RowOrder::kList;
  // The columns come from the template given, not from the rows.
  how.columns = templateColumns(tmpl);
  return how;
}

bool writeRows(std::string_view verb, const ResultList& rows, const std::string& output,
               const RowExport& how, OnWriteFailure onFailure) {
  // Used only in messages: JSONL output is called the rows, both CSV formats the CSV.
  const char* what = how.format == RowFormat::kJsonl ? "the rows" : "the CSV";
  if (output.empty()) {
    // Cleared first so that a value left by an earlier call is not reported; when the stream fails
    // without setting errno, no reason is appended.
    errno = 0;
    // The flush counts toward success, so output still buffered that cannot be delivered makes
    // this return false.
    if (writeRows(rows, how, std::cout) && std::cout.flush()) return true;
    const int error = errno;
    std::cerr << lead(verb) << "cannot write " << what << " to standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return false;
  }
  // Asked before writing: only when the output is not written in place does the message promise
  // that an existing file is unchanged.
  const bool replaced = !writesInPlace(output);
  const Status written = writeRowsFile(rows, how, output);
  if (written) return true;
  std::cerr << lead(verb) << output << " was not written (" << written.message() << ")"
            << (replaced ? "; an existing file of that name is unchanged" : "") << "\n";
  // Only reached for a named output; standard output returns above and never gets a rescue.
  if (onFailure == OnWriteFailure::kRescue) rescue(verb, rows, how);
  return false;
}

}  // namespace quor::cli
