#include "main_window/livetab.h"

#include <QFutureWatcher>
#ifdef Q_OS_WIN
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>

#include "file_index/cache.h"
#include "file_index/watch.h"
#include "main_window/timings.h"
#include "main_window/windowstate.h"
#include "settings/settings.h"
#include "util/console.h"

namespace trovix {

QString intervalWords(int seconds) {
    if (seconds < 120) return QStringLiteral("%1 s").arg(seconds);
    return QString::fromStdString(recheckText(Recheck{seconds}));
}

QString freshnessWords(const Freshness& f, int checkSeconds, int shareSeconds, const QDateTime& lastShareCheck) {
    if (!f.supported) return QStringLiteral("not watched");
    auto every = [](int seconds) {
        return seconds > 0 ? QStringLiteral("checked every ") + intervalWords(seconds)
                           : QStringLiteral("not checked on a timer");
    };
    QString shares;
    if (f.shares > 0) {
        shares = every(shareSeconds);
        if (lastShareCheck.isValid())
            shares += QStringLiteral(", last ") + lastShareCheck.toString(QStringLiteral("HH:mm"));
        // All of the tab on shares: that is all there is to say.
        if (f.watched == 0 && f.checked == 0 && f.keptAway == 0) return QStringLiteral("share: ") + shares;
    }
    QStringList unreported;
    if (f.checked > 0)
        unreported << (f.checked == 1 ? QStringLiteral("1 folder ") + every(checkSeconds)
                                      : QStringLiteral("%1 folders ").arg(f.checked) + every(checkSeconds));
    if (f.keptAway > 0)
        unreported << (f.keptAway == 1 ? QStringLiteral("1 missing location shown as last seen")
                                       : QStringLiteral("%1 missing locations shown as last seen").arg(f.keptAway));
    if (f.shares > 0)
        unreported << (f.shares == 1 ? QStringLiteral("1 share folder ")
                                     : QStringLiteral("%1 share folders ").arg(windowstate::groupThousands(f.shares))) +
                          shares;
    if (unreported.isEmpty()) return QStringLiteral("live");
    return QStringLiteral("partly live: ") + unreported.join(QStringLiteral("; "));
}

struct LiveTab::Result {
    std::shared_ptr<TabWatch> watch;
    TabWatch::Applied applied;
    bool replaced = false;
    bool skipped = false;  // nothing to apply
    bool sharesChecked = false;
};

namespace {

// A QTimer's interval in milliseconds, which an int holds up to about 24 days.
int timerMs(int seconds) { return seconds > 0 && seconds < 2'000'000 ? seconds * 1000 : 2'000'000'000; }

// Whether the tab has a folder to watch. A tab without locations has none,
// and the placeholder tab's made-up folder (the settings named no tab)
// stands for none until the user gives it folders of theirs.
bool hasFoldersToWatch(const TabDefinition& def) {
    if (def.locations.empty()) return false;
    if (!SettingsYaml::get().isPlaceholderTab(def)) return true;
    TabDefinition madeUp;
    madeUp.placeholder();
    return def.locations != madeUp.locations;
}

}  // namespace

LiveTab::LiveTab(std::shared_ptr<TabDefinition> def, WatchBudget& budget, QObject* parent)
    : QObject(parent), def_(std::move(def)), budget_(budget) {
    // The tab's recheck is the user's word for both kinds of folders.
    if (def_->recheck) {
        const auto seconds = static_cast<int>(std::min<std::int64_t>(def_->recheck->seconds, 366 * 86400));
        checkSeconds_ = shareSeconds_ = seconds;
    }
    gather_.setSingleShot(true);
    gather_.setInterval(timings().gatherMs);
    connect(&gather_, &QTimer::timeout, this, [this] { _apply(false, false); });
    quiet_.setSingleShot(true);
    quiet_.setInterval(timings().quietMs);
    connect(&quiet_, &QTimer::timeout, this, &LiveTab::_save);
    check_.setInterval(timerMs(checkSeconds_));
    connect(&check_, &QTimer::timeout, this, [this] { _apply(true, false); });
    shareCheck_.setInterval(timerMs(shareSeconds_));
    connect(&shareCheck_, &QTimer::timeout, this, [this] { _apply(false, true); });
}

LiveTab::~LiveTab() {
    // Changes applied but not yet written are written now, so that the next
    // start shows them from the cache file.
    if (unsaved_ && kept_) {
        try {
            if (Cache::get().inMemory(def_->name) == kept_) (void)Cache::get().save(def_->name, kept_);
        } catch (const std::exception& e) {
            console("cannot write " + def_->name + ": " + e.what());
        }
    }
}

QThreadPool& LiveTab::pool() {
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(2);
        return true;
    }();
    (void)sized;
    return pool;
}

void LiveTab::listShown() {
    const Entries now = Cache::get().inMemory(def_->name);
    if (!now || now == kept_) return;
    kept_ = now;
    _restart();
}

void LiveTab::setCheckSeconds(int seconds) {
    checkSeconds_ = std::max(1, seconds);
    check_.setInterval(timerMs(checkSeconds_));
    _tellFreshness();
}

void LiveTab::_restart() {
    delete notifier_;
    notifier_ = nullptr;
    delete mounts_;
    mounts_ = nullptr;
    gather_.stop();
    check_.stop();
    shareCheck_.stop();
    if (!hasFoldersToWatch(*def_)) {
        // Nothing to watch or check, and so nothing to say about it.
        watch_.reset();
        updating_ = false;
        _tellFreshness();
        return;
    }
    // The old watches end with the old watcher (once an update still running
    // with it is done).
    watch_ = std::make_shared<TabWatch>(ScanScope{*def_, SettingsYaml::get().ignore}, budget_);
    if (watch_->handle() >= 0) {
#ifdef Q_OS_WIN
        // An event object, signalled while events wait.
        auto* notifier = new QWinEventNotifier(reinterpret_cast<Qt::HANDLE>(watch_->handle()), this);
        connect(notifier, &QWinEventNotifier::activated, this, &LiveTab::_onEvents);
#else
        auto* notifier = new QSocketNotifier(static_cast<qintptr>(watch_->handle()), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &LiveTab::_onEvents);
#endif
        notifier_ = notifier;
    }
#ifndef Q_OS_WIN
    // The mount table's descriptor polls as priority data after a change.
    if (watch_->mountHandle() >= 0) {
        auto* mounts =
            new QSocketNotifier(static_cast<qintptr>(watch_->mountHandle()), QSocketNotifier::Exception, this);
        connect(mounts, &QSocketNotifier::activated, this, &LiveTab::_onMounts);
        mounts_ = mounts;
    }
#endif
    updating_ = true;
    _tellFreshness();
    _apply(false, false);
}

void LiveTab::_onEvents() {
    if (watch_ && watch_->readEvents()) _changesCame();
}

void LiveTab::_onMounts() {
    if (watch_ && watch_->readMounts()) _changesCame();
}

void LiveTab::_changesCame() {
    if (running_)
        again_ = true;
    else if (!gather_.isActive())
        gather_.start();
}

void LiveTab::_apply(bool checkUnwatched, bool checkShares) {
    if (!watch_) return;
    if (running_) {
        again_ = true;
        againCheck_ = againCheck_ || checkUnwatched;
        againShares_ = againShares_ || checkShares;
        return;
    }
    running_ = true;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        _applied(watcher->future().result());
    });
    watcher->setFuture(QtConcurrent::run(
        &pool(), [watch = watch_, name = def_->name, earlier = kept_, checkUnwatched, checkShares]() -> Result {
            Result r{watch, {}, false};
            r.sharesChecked = checkShares;
            try {
                r.applied = watch->apply(earlier, checkUnwatched, checkShares);
                // Nothing changed: the earlier list stands (the timed check's usual end).
                if (r.applied.list == earlier) {
                    r.skipped = checkUnwatched || checkShares;
                    r.replaced = Cache::get().inMemory(name) == earlier;
                    return r;
                }
                // A refresh meanwhile put its own list in the cache, which stays.
                r.replaced = Cache::get().replace(name, earlier, r.applied.list);
            } catch (const std::exception& e) {
                console("update of " + name + " failed: " + e.what());
            }
            return r;
        }));
}

void LiveTab::_applied(const Result& r) {
    running_ = false;
    // The update at start checks the shares too (it opens every folder).
    if (r.watch == watch_ && (r.sharesChecked || updating_)) {
        lastShareCheck_ = QDateTime::currentDateTime();
        if (r.skipped) _tellFreshness();
    }
    if (r.watch == watch_ && !r.skipped) {
        updating_ = false;
        if (r.replaced) {
            kept_ = r.applied.list;
            if (r.applied.changed) {
                unsaved_ = true;
                quiet_.start();
                emit listChanged();
            }
        }
        // Without watching at all (where the system has none) the update
        // at start is all: checking every folder each minute would cost
        // what watching saves.
        const Freshness f = watch_->freshness();
        if (f.supported && f.checked > 0 && checkSeconds_ > 0) {
            if (!check_.isActive()) check_.start();
        } else {
            check_.stop();
        }
        if (f.supported && f.shares > 0 && shareSeconds_ > 0) {
            if (!shareCheck_.isActive()) shareCheck_.start();
        } else {
            shareCheck_.stop();
        }
        _tellFreshness();
    }
    // A missing location may have come while the update watched for it.
    if (r.watch == watch_ && watch_->pending()) again_ = true;
    if (again_ || againCheck_ || againShares_) {
        const bool check = againCheck_, shares = againShares_;
        again_ = againCheck_ = againShares_ = false;
        if (check || shares)
            _apply(check, shares);
        else if (!gather_.isActive())
            gather_.start();
    }
}

void LiveTab::_save() {
    if (running_ || gather_.isActive()) {
        quiet_.start();  // not quiet yet
        return;
    }
    unsaved_ = false;
    (void)QtConcurrent::run(&pool(), [name = def_->name, list = kept_] {
        try {
            if (list && Cache::get().inMemory(name) == list) (void)Cache::get().save(name, list);
        } catch (const std::exception& e) {
            console("cannot write " + name + ": " + e.what());
        }
    });
}

bool LiveTab::busy() const { return running_ || gather_.isActive() || unsaved_; }

QString LiveTab::freshnessText() const {
    if (!watch_) return {};
    if (updating_) return QStringLiteral("updating");
    return freshnessWords(watch_->freshness(), checkSeconds_, shareSeconds_, lastShareCheck_);
}

void LiveTab::_tellFreshness() { emit freshnessChanged(freshnessText()); }

}  // namespace trovix
