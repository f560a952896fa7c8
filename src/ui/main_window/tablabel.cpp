#include "main_window/tablabel.h"

namespace trovix {

QString tabLabel(const QString& name) {
    QString label = name.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (label.isEmpty()) label = name.simplified();
    if (label.size() > kTabLabelLength) {
        qsizetype keep = kTabLabelLength - 1;
        if (label.at(keep - 1).isHighSurrogate()) --keep;  // never half a character
        label = label.left(keep).trimmed() + QChar(0x2026);
    }
    return label;
}

}  // namespace trovix
