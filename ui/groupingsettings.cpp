/*
 * Turns the saved grouping options into the values the engine takes, and back. Load reads
 * QSettings, replaces refused values and reports them; Save writes the same keys, so the two must
 * change together. ForStart and Columns build the engine's input from a settings value, reading
 * the stop-word file and parsing the metric and ratio texts at that moment. IsDefault and Summary
 * describe the options in force.
 */
#include "ui/groupingsettings.h"

#include <QSettings>
#include <QStringList>

#include "engine/options.h"
#include "engine/tokens.h"
#include "ui/bytes.h"

namespace tv {

// line_ends is left out, since it changes the files written and not the grouping. The stop-word
// path has its own test because options.stop_words stays empty here.
bool TGroupingSettings::IsDefault() const {
  return !options.ChangesTokens() && stop_words_file.isEmpty() && options.volume_field == 0 &&
         metrics.isEmpty() && ratios.isEmpty() && primary.isEmpty();
}

QString TGroupingSettings::Summary() const {
  QStringList parts;
  if (options.tokens == TTokenRule::kWords) parts << QStringLiteral("words at punctuation");
  if (options.tokens == TTokenRule::kDictionary) parts << QStringLiteral("words by dictionary");
  // Stems take the place of the Unicode case entry: with both set, only the stems are named.
  if (!options.stems.empty()) {
    parts << QStringLiteral("stems: %1").arg(QString::fromStdString(options.stems));
  } else if (options.letter_case == TCaseRule::kUnicode) {
    parts << QStringLiteral("Unicode case");
  }
  if (!stop_words_file.isEmpty()) parts << QStringLiteral("stop words");
  if (options.min_length > 1) parts << QStringLiteral("min. length %1").arg(options.min_length);
  if (options.ngram > 1) parts << QStringLiteral("%1-word groups").arg(options.ngram);
  if (options.volume_field > 0) parts << QStringLiteral("volume: field %1").arg(options.volume_field);
  // The metric columns briefly: the summary heads a window and a menu.
  if (!metrics.isEmpty()) parts << QStringLiteral("%1 metric%2").arg(metrics.size()).arg(metrics.size() > 1 ? "s" : "");
  if (!ratios.isEmpty()) parts << QStringLiteral("%1 ratio%2").arg(ratios.size()).arg(ratios.size() > 1 ? "s" : "");
  if (!primary.isEmpty()) parts << QStringLiteral("primary: %1").arg(primary);
  return parts.join(QStringLiteral(", "));
}

ColumnRequests TGroupingSettings::Columns() const {
  ColumnRequests requests;
  std::string error;
  // Each text is parsed into a fresh request, so a failed parse leaves nothing behind for the next
  // one.
  for (const QString& m : metrics) {
    MetricRequest request;
    if (ParseMetricRequest(TextBytes(m), &request, &error)) requests.metrics.push_back(request);
  }
  for (const QString& r : ratios) {
    RatioRequest request;
    if (ParseRatioRequest(TextBytes(r), &request, &error)) requests.ratios.push_back(request);
  }
  // The primary rule is passed on as text, without a check at this point.
  requests.primary = TextBytes(primary);
  return requests;
}

GroupingOptions TGroupingSettings::ForStart() const {
  // Works on a copy: the words read go into the returned options, and this value keeps just the
  // path.
  GroupingOptions start = options;
  if (!stop_words_file.isEmpty()) start.stop_words = ReadStopWords(PathBytes(stop_words_file));
  return start;
}

TGroupingSettings TGroupingSettings::Load(QString* fixed) {
  QSettings settings;
  TGroupingSettings s;
  settings.beginGroup(QStringLiteral("grouping"));
  const QString tokens = settings.value(QStringLiteral("tokens")).toString();
  // Any other text, that of a missing key included, reads as kSpaces.
  s.options.tokens = tokens == u"words"        ? TTokenRule::kWords
                     : tokens == u"dictionary" ? TTokenRule::kDictionary
                                               : TTokenRule::kSpaces;
  s.options.letter_case = settings.value(QStringLiteral("case")).toString() == u"unicode"
                              ? TCaseRule::kUnicode
                              : TCaseRule::kAscii;
  s.stop_words_file = settings.value(QStringLiteral("stopWords")).toString();
  // toInt gives 0 for text that is not a number. That holds for ngram too, whose fallback of 1
  // covers only a missing key. The check further down then judges the value.
  s.options.min_length = settings.value(QStringLiteral("minLength"), 0).toInt();
  s.options.stems = settings.value(QStringLiteral("stems")).toString().toStdString();
  s.options.ngram = settings.value(QStringLiteral("ngram"), 1).toInt();
  s.options.volume_field = settings.value(QStringLiteral("volumeField"), 0).toInt();
  s.metrics = settings.value(QStringLiteral("metrics")).toStringList();
  s.ratios = settings.value(QStringLiteral("ratios")).toStringList();
  s.primary = settings.value(QStringLiteral("primary")).toString();
  // The line ends are kept outside this group: with it still open, the next key would read as
  // grouping/files/lineEnds.
  settings.endGroup();
  // An unknown name reads as the default.
  ParseLineEnds(settings.value(QStringLiteral("files/lineEnds")).toString().toStdString(), &s.line_ends);
  const GroupingOptions defaults;
  QStringList faults;
  // FindOptionFault returns one fault at a time, so the check repeats until none is left. Each
  // pass must remove the fault it was given: the default put back has to pass the check itself,
  // and a new TOptionName needs its own case here, or the same fault would come back without end.
  while (const std::optional<OptionFault> fault = FindOptionFault(s.options)) {
    faults << QString::fromStdString(fault->message);
    switch (fault->option) {
      case TOptionName::kMinLength: s.options.min_length = defaults.min_length; break;
      case TOptionName::kStems: s.options.stems = defaults.stems; break;
      case TOptionName::kNgram: s.options.ngram = defaults.ngram; break;
      case TOptionName::kVolumeField: s.options.volume_field = defaults.volume_field; break;
    }
  }
  // Metrics and ratios that do not read as such are dropped, and said.
  std::string error;
  // Runs from the last entry down, because removeAt moves the later entries forward by one. With
  // entries 0 to 3 and entry 2 removed, the old entry 3 lands at 2, and it has already been
  // checked. The faults are therefore listed last entry first.
  for (qsizetype i = s.metrics.size() - 1; i >= 0; --i) {
    MetricRequest request;
    if (ParseMetricRequest(TextBytes(s.metrics[i]), &request, &error)) continue;
    faults << QStringLiteral("metric ") + QString::fromStdString(error);
    s.metrics.removeAt(i);
  }
  for (qsizetype i = s.ratios.size() - 1; i >= 0; --i) {
    RatioRequest request;
    if (ParseRatioRequest(TextBytes(s.ratios[i]), &request, &error)) continue;
    faults << QStringLiteral("ratio ") + QString::fromStdString(error);
    s.ratios.removeAt(i);
  }
  // Cleared even when nothing was refused, so that the caller's old text does not pass for a new
  // message.
  if (fixed != nullptr) fixed->clear();
  if (fixed != nullptr && !faults.isEmpty()) {
    *fixed = QStringLiteral("The saved grouping options held values that cannot be used; "
                            "they are back at their defaults:\n") +
             faults.join(QStringLiteral("\n"));
  }
  return s;
}

void TGroupingSettings::Save() const {
  QSettings settings;
  settings.beginGroup(QStringLiteral("grouping"));
  // These names must stay the ones Load compares with. The names spaces and ascii match no test
  // there and read back through the fallbacks.
  settings.setValue(QStringLiteral("tokens"), options.tokens == TTokenRule::kWords        ? QStringLiteral("words")
                                              : options.tokens == TTokenRule::kDictionary ? QStringLiteral("dictionary")
                                                                                          : QStringLiteral("spaces"));
  settings.setValue(QStringLiteral("case"), options.letter_case == TCaseRule::kUnicode
                                                ? QStringLiteral("unicode")
                                                : QStringLiteral("ascii"));
  settings.setValue(QStringLiteral("stopWords"), stop_words_file);
  settings.setValue(QStringLiteral("minLength"), options.min_length);
  settings.setValue(QStringLiteral("stems"), QString::fromStdString(options.stems));
  settings.setValue(QStringLiteral("ngram"), options.ngram);
  settings.setValue(QStringLiteral("volumeField"), options.volume_field);
  settings.setValue(QStringLiteral("metrics"), metrics);
  settings.setValue(QStringLiteral("ratios"), ratios);
  settings.setValue(QStringLiteral("primary"), primary);
  settings.endGroup();
  settings.setValue(QStringLiteral("files/lineEnds"), QString::fromLatin1(LineEndsName(line_ends)));
}

}  // namespace tv
