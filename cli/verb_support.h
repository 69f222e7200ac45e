#pragma once

// What the verbs share: loading the template they were given, and writing the rows they found.
// Messages go to standard error, each led by "quor VERB: ".

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "extractor/results/csv_export.h"
#include "extractor/results/result_list.h"
#include "template/template.h"

namespace quor::cli {

// Whether a template without fields is refused (match and extract: it cannot capture anything) or
// only loaded (check, which describes it and then says so itself).
enum class FieldsRule { kRequired, kOptional };

// Loads the template at path. When the file does not exist (or is not a regular file), does not
// load, or (kRequired) has no fields, says so and returns nullopt: the verb then ends with exit
// status 2, having run nothing.
std::optional<ExtractionTemplate> loadTemplateFor(std::string_view verb, const std::string& path,
                                                  FieldsRule rule);

// What becomes of the rows when the output cannot be written.
enum class OnWriteFailure {
  // Only say so: the rows can be made again from files that are still there.
  kReport,
  // Keep them in a new file of their own in $TMPDIR (or /tmp), readable by the user only, and say
  // where; or say that they are lost and why. For rows that exist only in this process.
  kRescue,
};

// How a verb that writes rows writes them: --format and --keep-order.
struct OutputChoice {
  RowFormat format = RowFormat::kCsv;
  bool keepOrder = false;
};

// Adds --format csv|csv-header|jsonl and --keep-order to the verb.
void addOutputOptions(CLI::App& verb, OutputChoice& choice);

// The export the choice asks for, with the template's columns.
RowExport rowExportFor(const OutputChoice& choice, const ExtractionTemplate& tmpl);

// Writes the rows as how says to output, replacing it as a whole, or to standard output when
// output is empty. Returns true when the rows were written. Otherwise says why, and (kRescue, for
// a named output) where the rows went instead; an existing file that is replaced stays as it was.
bool writeRows(std::string_view verb, const ResultList& rows, const std::string& output,
               const RowExport& how, OnWriteFailure onFailure);

}  // namespace quor::cli
