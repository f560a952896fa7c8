#include "main_window/scannotice.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QStringList>

namespace trovix {
namespace {

// The folders that a line names before it says how many more there are.
constexpr int kNamedInLine = 3;
// The problems that the tooltip lists, one a line, before "... and N more".
constexpr int kNamedInTooltip = 25;

QString qtext(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

QString oneKind(const ScanInfo& info, ScanProblem::Kind kind, const QString& one, const QString& many) {
    QStringList paths;
    for (const auto& p : info.problems)
        if (p.kind == kind) paths << qtext(p.path);
    if (paths.isEmpty()) return {};
    QString named = paths.mid(0, kNamedInLine).join(QStringLiteral(", "));
    if (paths.size() > kNamedInLine) named += QStringLiteral(" and %1 more").arg(paths.size() - kNamedInLine);
    return (paths.size() == 1 ? one : many.arg(paths.size())) + QStringLiteral(": ") + named;
}

}  // namespace

ScanNotice::ScanNotice(QWidget* parent) : QLabel(parent) {
    setObjectName(QString::fromLatin1(kScanNoticeName));
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // A long line must not widen the window: the notice takes the width it
    // gets and cuts its text to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);
    setStyleSheet(
        QStringLiteral("QLabel#scanNotice { background: #fff4ce; color: #4a3b00; border: 1px solid #e8d48b;"
                       " border-radius: 3px; padding: 4px 8px; }"));
    hide();
}

QString ScanNotice::summary(const ScanInfo& info) {
    QStringList parts;
    const QString missing = oneKind(info, ScanProblem::Kind::MissingLocation, QStringLiteral("Folder not found"),
                                    QStringLiteral("%1 folders not found"));
    const QString unreadable =
        oneKind(info, ScanProblem::Kind::UnreadableFolder, QStringLiteral("Folder could not be read"),
                QStringLiteral("%1 folders could not be read"));
    // A catalog's one problem says all there is: what could not be read, and why.
    for (const auto& p : info.problems)
        if (p.kind == ScanProblem::Kind::Catalog)
            parts << QStringLiteral("The catalog could not be read: ") + qtext(p.cause);
    if (!missing.isEmpty()) parts << missing;
    if (!unreadable.isEmpty()) parts << unreadable;
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString ScanNotice::details(const ScanInfo& info) {
    QStringList lines;
    for (const auto& p : info.problems) {
        if (lines.size() == kNamedInTooltip) {
            lines << QStringLiteral("... and %1 more").arg(info.problems.size() - kNamedInTooltip);
            break;
        }
        const QString what = p.kind == ScanProblem::Kind::MissingLocation ? QStringLiteral("not found")
                             : p.kind == ScanProblem::Kind::Catalog ? QStringLiteral("(the catalog) could not be read")
                                                                    : QStringLiteral("could not be read");
        lines << QStringLiteral("%1 %2 (%3)").arg(qtext(p.path), what, qtext(p.cause));
    }
    return lines.join(QLatin1Char('\n'));
}

void ScanNotice::showInfo(const ScanInfo& info) { show_(summary(info), details(info)); }

void ScanNotice::showFailure(const QString& error) { show_(QStringLiteral("The search failed: ") + error, error); }

void ScanNotice::showCatalogFailure(const QString& why, const ScanInfo& shown) {
    QString line = QStringLiteral("The catalog was replaced but could not be read: ") + why;
    if (shown.madeAt > 0)
        line += QStringLiteral("; the list is the catalog made ") +
                QDateTime::fromSecsSinceEpoch(shown.madeAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    show_(line, line);
}

void ScanNotice::clearNotice() { show_({}, {}); }

void ScanNotice::show_(const QString& line, const QString& tooltip) {
    full_ = line;
    setToolTip(tooltip);
    setVisible(!line.isEmpty());
    elide_();
}

void ScanNotice::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide_();
}

void ScanNotice::elide_() {
    const int room = contentsRect().width() - 2 * margin() - 16;  // the style sheet's padding
    setText(room > 0 ? fontMetrics().elidedText(full_, Qt::ElideRight, room) : full_);
}

}  // namespace trovix
