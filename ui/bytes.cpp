/*
 * Converts between the bytes the engine works on and the text Qt's widgets show.
 */
#include "ui/bytes.h"

#include <QByteArrayView>
#include <QFile>
#include <QStringDecoder>

namespace tv {

QString ShowBytes(std::string_view bytes) {
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
  // bytes.
  QStringDecoder utf8(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = utf8.decode(view);
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(view);
}

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::string TextBytes(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace tv
