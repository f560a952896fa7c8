#pragma once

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
// ..."; folders beyond the watch budget, on network file systems, holding
// links to folders, missing locations that cannot be watched for) and
// "1 missing location shown as last seen" (entries kept while a location is
// away), joined by "; ".
[[nodiscard]] QString freshnessWords(const Freshness& freshness, int checkSeconds);

// LiveTab keeps one tab's entries in the cache fresh while the window runs:
// it watches the tab's folders (file_index/watch.h), gathers the changes for
// a while (Timings::gatherMs, timings.h), applies them on a worker thread,
// puts the new list in the cache and says so (listChanged); after a quiet
// time (Timings::quietMs) it rewrites the cache file and the snapshot. Both
// are read when the LiveTab is made. A change of the mount table that
// concerns the tab's folders is applied the same way. What cannot be watched
// (Freshness::checked) is checked on a timer, every checkSeconds(). Its
// first update, when started, also brings in what changed while trovix was
// not running. Owned by the tab's view; UI thread only.
class LiveTab final : public QObject {
    Q_OBJECT

public:
    // Unwatched folders are checked this often, unless told otherwise.
    static constexpr int kCheckSeconds = 60;

    LiveTab(std::shared_ptr<TabDefinition> def, WatchBudget& budget, QObject* parent = nullptr);
    ~LiveTab() override;

    // The view showed a search of the tab's list: when that list is not the
    // one this keeps fresh (the first search, a refresh, an edited scope),
    // watching starts over with it, beginning with an update in the background.
    void listShown();

    // How fresh the list is kept, in words: "updating", or freshnessWords.
    [[nodiscard]] QString freshnessText() const;
    // How often what cannot be watched is checked, in seconds.
    [[nodiscard]] int checkSeconds() const { return checkSeconds_; }
    void setCheckSeconds(int seconds);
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
    void _apply(bool checkUnwatched);
    void _applied(const Result& result);
    void _save();
    void _tellFreshness();

    std::shared_ptr<TabDefinition> def_;
    WatchBudget& budget_;
    std::shared_ptr<TabWatch> watch_;
    QObject* notifier_ = nullptr;  // wakes the loop when events wait (a socket or Windows event notifier)
    QObject* mounts_ = nullptr;    // wakes it when the mount table changed
    QTimer gather_, quiet_, check_;
    int checkSeconds_ = kCheckSeconds;
    Entries kept_;  // the list last put in the cache, or the one shown first
    bool running_ = false;
    bool again_ = false;       // events came while an update ran
    bool againCheck_ = false;  // a check came due while an update ran
    bool updating_ = false;    // the first update of a list runs
    bool unsaved_ = false;
};

}  // namespace trovix
