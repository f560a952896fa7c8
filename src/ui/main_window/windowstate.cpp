#include "main_window/windowstate.h"

#include <QDateTime>
#include <QSettings>
#include <QStringList>
#include <algorithm>

namespace trovix::windowstate {
namespace {

QString& settingsFile() {
    static QString file;
    return file;
}

}  // namespace

std::unique_ptr<QSettings> settings() {
    if (!settingsFile().isEmpty()) return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("trovix"),
                                       QStringLiteral("window"));
}

void useSettingsFile(const QString& iniFile) { settingsFile() = iniFile; }

std::optional<QRect> placeOnScreens(const QRect& saved, const QList<QRect>& screens) {
    if (!saved.isValid() || screens.isEmpty()) return std::nullopt;
    // The title bar must be reachable: most of its strip on one screen.
    const QRect titleStrip(saved.topLeft(), QSize(saved.width(), std::min(40, saved.height())));
    const qint64 stripArea = qint64(titleStrip.width()) * titleStrip.height();
    for (const QRect& screen : screens) {
        const QRect on = screen.intersected(titleStrip);
        if (!on.isEmpty() && qint64(on.width()) * on.height() * 2 >= stripArea) return saved;
    }
    const QRect& first = screens.front();
    QRect placed(QPoint(), saved.size().boundedTo(first.size()));
    placed.moveCenter(first.center());
    return placed;
}

QString sharesText(const std::array<double, 4>& shares) {
    QStringList parts;
    for (const double s : shares) parts.append(QString::number(s, 'g', 6));
    return parts.join(QLatin1Char(','));
}

std::optional<std::array<double, 4>> sharesFromText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return std::nullopt;
    std::array<double, 4> out{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        out[static_cast<std::size_t>(i)] = parts[i].trimmed().toDouble(&ok);
        if (!ok || !(out[static_cast<std::size_t>(i)] > 0) || out[static_cast<std::size_t>(i)] > 1e6) return std::nullopt;
    }
    return out;
}

QString groupThousands(std::uint64_t n) {
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

QString statusText(std::uint64_t shown, std::uint64_t total, const ScanInfo& info) {
    QString text = QStringLiteral("%1 of %2").arg(groupThousands(shown), groupThousands(total));
    if (info.source == ScanInfo::Source::None || info.madeAt <= 0) return text;
    const QString when = QDateTime::fromSecsSinceEpoch(info.madeAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    text += info.source == ScanInfo::Source::Scan ? QStringLiteral("  ·  scanned %1").arg(when)
                                                  : QStringLiteral("  ·  read from the cache file, scanned %1").arg(when);
    return text;
}

QString scanningText(std::uint64_t found) {
    return QStringLiteral("Scanning… %1 entries found").arg(groupThousands(found));
}

}  // namespace trovix::windowstate
