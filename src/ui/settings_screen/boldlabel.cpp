/*
 * Builds a QLabel that shows its text literally, tags included, in bold.
 */
#include "settings_screen/boldlabel.h"

#include <QFont>
#include <QLabel>

namespace trovix {

QLabel* boldLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace trovix
