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

class FileListModel;
class FileListView;
class TabWatch;
class WatchBudget;

// Makes the entry (path, filename) the list's current row again after its
// rows changed, looking near the row it had first; nothing when it is gone.
void selectEntry(FileListView& list, const FileListModel& model, int nearRow, int column,
                 const std::pair<std::string, std::string>& entry);

// LiveTab keeps one tab's entries in the cache fresh while the window runs:
// it watches the tab's folders (file_index/watch.h), gathers the changes for
// a while (Timings::gatherMs, timings.h), applies them on a worker thread,
// puts the new list in the cache and says so (listChanged); after a quiet
// time (Timings::quietMs) it rewrites the cache file and the snapshot. Both
// are read when the LiveTab is made. Folders beyond the watch budget are
// checked on a timer. Its first update, when started, also brings in what
// changed while trovix was not running. Owned by the tab's view; UI thread only.
class LiveTab final : public QObject {
    Q_OBJECT

public:
    // Unwatched folders are checked this often.
    static constexpr int kCheckSeconds = 60;

    LiveTab(std::shared_ptr<TabDefinition> def, WatchBudget& budget, QObject* parent = nullptr);
    ~LiveTab() override;

    // The view showed a search of the tab's list: when that list is not the
    // one this keeps fresh (the first search, a refresh, an edited scope),
    // watching starts over with it, beginning with an update in the background.
    void listShown();

    // How fresh the list is kept, in words: "updating", "live", "partly live:
    // N folders checked every M s", or "not watched".
    [[nodiscard]] QString freshnessText() const;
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
    void _apply(bool checkUnwatched);
    void _applied(const Result& result);
    void _save();
    void _tellFreshness();

    std::shared_ptr<TabDefinition> def_;
    WatchBudget& budget_;
    std::shared_ptr<TabWatch> watch_;
    QObject* notifier_ = nullptr;  // wakes the loop when events wait (a socket or Windows event notifier)
    QTimer gather_, quiet_, check_;
    Entries kept_;  // the list last put in the cache, or the one shown first
    bool running_ = false;
    bool again_ = false;       // events came while an update ran
    bool againCheck_ = false;  // a check came due while an update ran
    bool updating_ = false;    // the first update of a list runs
    bool unsaved_ = false;
};

}  // namespace trovix
