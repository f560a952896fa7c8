#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>
#include <utility>

#include "file_index/entrylist.h"
#include "settings/tabdefinition.h"

class QThreadPool;

namespace trovix {

class TabWatch;
class WatchBudget;
struct Freshness;

// How fresh a tab's list is kept, in the words of the status line and the
// tab's tooltip: "live", "not watched", or "partly live: " followed by what
// is not reported as it happens, "3 folders checked every 60 s" ("1 folder
// ..."; folders beyond the watch budget, holding links to folders, missing
// locations that cannot be watched for), "1 missing location shown as last
// seen" (entries kept while a location is away) and "1,000 share folders
// checked every 15 min, last 10:42" (on network and FUSE file systems; the
// time of the last check of them), joined by "; ". A tab whose folders all
// lie on shares is "share: checked every 15 min, last 10:42". An interval
// of 0 (recheck: never) is "not checked on a timer".
[[nodiscard]] QString freshnessWords(const Freshness& freshness, int checkSeconds, int shareSeconds = 900,
                                     const QDateTime& lastShareCheck = {});
// An interval as the status line says it: "60 s" up to two minutes, then
// "15 min", "2 h", "1 d" (the largest unit that divides it).
[[nodiscard]] QString intervalWords(int seconds);

// LiveTab keeps one tab's entries in the cache fresh while the window runs:
// it watches the tab's folders (file_index/watch.h), gathers the changes for
// a while (Timings::gatherMs, timings.h), applies them on a worker thread,
// puts the new list in the cache and says so (listChanged); after a quiet
// time (Timings::quietMs) it rewrites the cache file and the snapshot. Both
// are read when the LiveTab is made. A change of the mount table that
// concerns the tab's folders is applied the same way. What cannot be watched
// (Freshness::checked) is checked on a timer, every checkSeconds(). Its
// first update, when started, also brings in what changed while trovix was
// not running. A tab with no folder (no locations, or the placeholder tab's
// made-up one) is not watched, and its freshnessText() is empty. Owned by the
// tab's view; UI thread only.
class LiveTab final : public QObject {
    Q_OBJECT

public:
    // Unwatched folders are checked this often, and those on shares (where
    // each call is a round trip) that often, unless the tab's recheck says
    // otherwise (for both).
    static constexpr int kCheckSeconds = 60;
    static constexpr int kShareCheckSeconds = 15 * 60;

    LiveTab(std::shared_ptr<TabDefinition> def, WatchBudget& budget, QObject* parent = nullptr);
    ~LiveTab() override;

    // The view showed a search of the tab's list: when that list is not the
    // one this keeps fresh (the first search, a refresh, an edited scope),
    // watching starts over with it, beginning with an update in the background.
    void listShown();

    // How fresh the list is kept, in words: "updating", or freshnessWords;
    // empty while nothing is watched.
    [[nodiscard]] QString freshnessText() const;
    // How often what cannot be watched is checked, in seconds (0: never);
    // the folders on shares.
    [[nodiscard]] int checkSeconds() const { return checkSeconds_; }
    void setCheckSeconds(int seconds);
    [[nodiscard]] int shareCheckSeconds() const { return shareSeconds_; }
    // When the folders on shares were last checked; invalid before.
    [[nodiscard]] const QDateTime& lastShareCheck() const { return lastShareCheck_; }
    // Whether changes wait to be applied or written.
    [[nodiscard]] bool busy() const;

    // The worker threads of every tab's updates.
    [[nodiscard]] static QThreadPool& pool();

signals:
    // The tab's entries in the cache were replaced by an updated list.
    void listChanged();
    void freshnessChanged(const QString& text);

private:
    struct Result;

    void _restart();
    void _onEvents();
    void _onMounts();
    void _changesCame();
    void _apply(bool checkUnwatched, bool checkShares);
    void _applied(const Result& result);
    void _save();
    void _tellFreshness();

    std::shared_ptr<TabDefinition> def_;
    WatchBudget& budget_;
    std::shared_ptr<TabWatch> watch_;
    QObject* notifier_ = nullptr;  // wakes the loop when events wait (a socket or Windows event notifier)
    QObject* mounts_ = nullptr;    // wakes it when the mount table changed
    QTimer gather_, quiet_, check_, shareCheck_;
    int checkSeconds_ = kCheckSeconds;
    int shareSeconds_ = kShareCheckSeconds;
    QDateTime lastShareCheck_;
    Entries kept_;  // the list last put in the cache, or the one shown first
    bool running_ = false;
    bool again_ = false;        // events came while an update ran
    bool againCheck_ = false;   // a check came due while an update ran
    bool againShares_ = false;  // a check of the shares came due while an update ran
    bool updating_ = false;     // the first update of a list runs
    bool unsaved_ = false;
};

}  // namespace trovix
