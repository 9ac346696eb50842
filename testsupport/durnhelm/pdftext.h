#pragma once
// The text of a PDF as the web engine writes it (fonts with ToUnicode maps,
// Flate-compressed content), enough for tests to check that printed text
// stayed text. Not a general PDF reader.
#include <QByteArray>
#include <QString>

namespace browsertest {

// The shown strings in content order, with a line break between text
// objects.
QString pdfText(const QByteArray &pdf);

} // namespace browsertest
