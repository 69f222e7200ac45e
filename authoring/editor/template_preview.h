#pragma once

// The live preview of the template editor: what the fields now in the editor's list would
// capture from the page the author is looking at. The rows are made by the engine's record
// matching from the template that saving the list would write, and kept in a result list as the
// extractor keeps them (duplicates dropped, Name order), so the preview shows what a capture of
// the page, or `quor match` on its page text, gives. No Qt.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extractor/engine/record_matcher.h"
#include "extractor/results/collation.h"
#include "extractor/results/result_list.h"
#include "template/status.h"
#include "template/template.h"

namespace quor::authoring {

struct TemplatePreview {
  // The template as saving the rows and reading the file back gives it.
  ExtractionTemplate tmpl;
  // The records the page text was cut into, one row each, before duplicates were dropped.
  std::size_t records = 0;
  // Per field: how many of those records it filled, that is gave a cell with some text besides
  // the separators of joined values.
  std::vector<std::size_t> filled;
  // The rows a capture of the page keeps: duplicates dropped, in Name order. Never null.
  std::unique_ptr<ResultList> rows;
  // Records whose extraction failed at a field (their partial rows are in rows).
  std::vector<TemplateFailure> failures;
  // Why nothing (or not every record) could be matched: there is no page text, the rows make no
  // template, the template has no fields, field 0's tag does not compile, or the page's searches
  // ran out of time (the rows of the records finished before are kept). Ok otherwise.
  Status status;
};

// Matches pageText (page text as GetValidHTML gives it) with the template the rows make.
TemplatePreview previewTemplate(const std::vector<FieldRow>& rows, std::string_view pageText,
                                Collation collation);

// A one-line account of the preview for the editor: "<records> records, <rows> rows kept" and
// the fields that failed, or why there is no preview.
std::string previewSummary(const TemplatePreview& preview);

}  // namespace quor::authoring
