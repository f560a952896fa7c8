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
#include "main_window/timings.h"
#include "file_index/watch.h"
#include "settings/settings.h"
#include "util/console.h"

namespace trovix {

QString freshnessWords(const Freshness& f, int checkSeconds) {
    if (!f.supported) return QStringLiteral("not watched");
    QStringList unreported;
    if (f.checked > 0)
        unreported << (f.checked == 1
                           ? QStringLiteral("1 folder checked every %1 s").arg(checkSeconds)
                           : QStringLiteral("%1 folders checked every %2 s").arg(f.checked).arg(checkSeconds));
    if (f.keptAway > 0)
        unreported << (f.keptAway == 1 ? QStringLiteral("1 missing location shown as last seen")
                                       : QStringLiteral("%1 missing locations shown as last seen").arg(f.keptAway));
    if (unreported.isEmpty()) return QStringLiteral("live");
    return QStringLiteral("partly live: ") + unreported.join(QStringLiteral("; "));
}

struct LiveTab::Result {
    std::shared_ptr<TabWatch> watch;
    TabWatch::Applied applied;
    bool replaced = false;
    bool skipped = false;  // nothing to apply
};

LiveTab::LiveTab(std::shared_ptr<TabDefinition> def, WatchBudget& budget, QObject* parent)
    : QObject(parent), def_(std::move(def)), budget_(budget) {
    gather_.setSingleShot(true);
    gather_.setInterval(timings().gatherMs);
    connect(&gather_, &QTimer::timeout, this, [this] { _apply(false); });
    quiet_.setSingleShot(true);
    quiet_.setInterval(timings().quietMs);
    connect(&quiet_, &QTimer::timeout, this, &LiveTab::_save);
    check_.setInterval(checkSeconds_ * 1000);
    connect(&check_, &QTimer::timeout, this, [this] { _apply(true); });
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
    check_.setInterval(checkSeconds_ * 1000);
    _tellFreshness();
}

void LiveTab::_restart() {
    delete notifier_;
    notifier_ = nullptr;
    delete mounts_;
    mounts_ = nullptr;
    gather_.stop();
    check_.stop();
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
    _apply(false);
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

void LiveTab::_apply(bool checkUnwatched) {
    if (!watch_) return;
    if (running_) {
        again_ = true;
        againCheck_ = againCheck_ || checkUnwatched;
        return;
    }
    running_ = true;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        _applied(watcher->future().result());
    });
    watcher->setFuture(QtConcurrent::run(
        &pool(), [watch = watch_, name = def_->name, earlier = kept_, checkUnwatched]() -> Result {
            Result r{watch, {}, false};
            try {
                r.applied = watch->apply(earlier, checkUnwatched);
                // Nothing changed: the earlier list stands (the timed check's usual end).
                if (r.applied.list == earlier) {
                    r.skipped = checkUnwatched;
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
        if (watch_->freshness().supported && watch_->freshness().checked > 0) {
            if (!check_.isActive()) check_.start();
        } else {
            check_.stop();
        }
        _tellFreshness();
    }
    // A missing location may have come while the update watched for it.
    if (r.watch == watch_ && watch_->pending()) again_ = true;
    if (again_ || againCheck_) {
        const bool check = againCheck_;
        again_ = againCheck_ = false;
        if (check)
            _apply(true);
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
    return freshnessWords(watch_->freshness(), checkSeconds_);
}

void LiveTab::_tellFreshness() { emit freshnessChanged(freshnessText()); }

}  // namespace trovix
