// The grouping options as the windows keep them: the engine's one value,
// with the stop-word file's path in place of its words, and the line ends of
// the files the windows write; kept between runs (QSettings). A fresh
// install has the defaults.
#pragma once

#include <QString>

#include <QStringList>

#include "engine/columns.h"
#include "engine/options.h"
#include "platform/textwriter.h"

namespace tv {

struct TGroupingSettings {
  GroupingOptions options;  // stop_words stays empty: see stop_words_file
  QString stop_words_file;  // "" for none
  // The metric columns of the group table and its exports, as the command
  // line's flags take them: each metric "[NAME=]COLUMN", each ratio
  // "NAME=A/B", and the primary rule ("" for none).
  QStringList metrics;
  QStringList ratios;
  QString primary;
  LineEnds line_ends = LineEnds::kCrLf;  // of every file written; no part of the grouping

  // True when every option is at its default (the default grouping).
  bool IsDefault() const;
  // A short list of the options in force ("words at punctuation, Unicode
  // case, ..."), "" when IsDefault().
  QString Summary() const;
  // The options for Start: the stop-word file read now. Throws FileError
  // as TextReader does.
  GroupingOptions ForStart() const;
  // The metric columns asked for; entries that do not read as a metric or
  // a ratio are left out (Load leaves none).
  ColumnRequests Columns() const;

  // The settings saved last, or the defaults. A saved value that the one
  // check of the options (FindOptionFault) refuses is back at its default,
  // and *fixed (when given) says which; "" when none was.
  static TGroupingSettings Load(QString* fixed = nullptr);
  void Save() const;
  // Puts line_ends in force for the files written from now on (SetLineEnds).
  void Apply() const { SetLineEnds(line_ends); }
};

}  // namespace tv
