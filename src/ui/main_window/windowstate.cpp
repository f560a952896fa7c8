#include "main_window/windowstate.h"

#include <QDateTime>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <iterator>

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

QString sharesText(const ColumnShares& shares) {
    QStringList parts;
    for (const ColumnSpec& c : kColumns)
        parts.append(QLatin1String(c.key) + QLatin1Char(':') +
                     QString::number(shares[static_cast<std::size_t>(c.column)], 'g', 6));
    return parts.join(QLatin1Char(','));
}

std::optional<ColumnShares> sharesFromText(const QString& text) {
    auto share = [](const QString& number) -> std::optional<double> {
        bool ok = false;
        const double value = number.trimmed().toDouble(&ok);
        if (!ok || !(value > 0) || value > 1e6) return std::nullopt;
        return value;
    };
    ColumnShares out = defaultShares();
    // Whether key names a column; if so, its share is value.
    auto take = [&out](const QString& key, double value) {
        for (const ColumnSpec& c : kColumns) {
            if (key != QLatin1String(c.key)) continue;
            out[static_cast<std::size_t>(c.column)] = value;
            return true;
        }
        return false;
    };
    const QStringList parts = text.split(QLatin1Char(','));
    if (!text.contains(QLatin1Char(':'))) {
        // Earlier versions wrote the four shares alone, in this order.
        static constexpr const char* kEarlierKeys[] = {"name", "folder", "size", "date"};
        if (parts.size() != static_cast<qsizetype>(std::size(kEarlierKeys))) return std::nullopt;
        for (std::size_t i = 0; i < std::size(kEarlierKeys); ++i) {
            const auto value = share(parts[static_cast<qsizetype>(i)]);
            if (!value) return std::nullopt;
            (void)take(QString::fromLatin1(kEarlierKeys[i]), *value);
        }
        return out;
    }
    bool named = false;
    for (const QString& part : parts) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        const auto value = colon < 0 ? std::nullopt : share(part.mid(colon + 1));
        if (!value) return std::nullopt;
        named = take(part.left(colon).trimmed(), *value) || named;
    }
    if (!named) return std::nullopt;
    return out;
}

QString groupThousands(std::uint64_t n) {
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

QString ageText(std::int64_t then, std::int64_t now) {
    const std::int64_t seconds = now - then;
    if (seconds < -60) return {};  // a clock ahead of this one
    if (seconds < 60) return QStringLiteral("just now");
    if (seconds < 3600) return QStringLiteral("%1 min ago").arg(seconds / 60);
    if (seconds < 48 * 3600) return QStringLiteral("%1 h ago").arg(seconds / 3600);
    return QStringLiteral("%1 days ago").arg(seconds / 86400);
}

QString catalogText(const ScanInfo& info, std::int64_t now) {
    if (info.madeAt <= 0) return QStringLiteral("catalog");
    QString text = info.madeOn.empty()
                       ? QStringLiteral("catalog made ")
                       : QStringLiteral("catalog made on %1, ").arg(QString::fromStdString(info.madeOn));
    text += QDateTime::fromSecsSinceEpoch(info.madeAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (const QString age = ageText(info.madeAt, now); !age.isEmpty()) text += QStringLiteral(" (%1)").arg(age);
    return text;
}

QString statusText(std::uint64_t shown, std::uint64_t total, const ScanInfo& info) {
    QString text = QStringLiteral("%1 of %2").arg(groupThousands(shown), groupThousands(total));
    if (info.source == ScanInfo::Source::Catalog)
        return text + QStringLiteral("  ·  ") + catalogText(info, QDateTime::currentSecsSinceEpoch());
    if (info.source == ScanInfo::Source::None || info.madeAt <= 0) return text;
    const QString when = QDateTime::fromSecsSinceEpoch(info.madeAt).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    text += info.source == ScanInfo::Source::Scan
                ? QStringLiteral("  ·  scanned %1").arg(when)
                : QStringLiteral("  ·  read from the cache file, scanned %1").arg(when);
    return text;
}

QString countingText() { return QStringLiteral("Counting…"); }

QString scanningText(std::uint64_t found) {
    return QStringLiteral("Scanning… %1 entries found").arg(groupThousands(found));
}

}  // namespace trovix::windowstate
