#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "file_index/entrylist.h"
#include "settings/tabdefinition.h"
#include "util/mappedfile.h"

class QFileSystemWatcher;

namespace trovix {

// CatalogFollow keeps a catalog tab's list as its catalog is, while the
// window runs. The catalog is another machine's file, often on a share,
// where nothing reports a change: it is checked by its identity (one status
// read of one file, on a worker) on the tab's recheck interval
// (catalog::recheckSeconds, 10 s by default), and at once when the system
// reports a change in the catalog's folder (a local or watched one). When
// the file is another version (the server's nightly run replaced it), it is
// read anew (Cache::loadCatalog) on a worker, put in the cache in place of
// the list shown (Cache::replace: a refresh meanwhile wins) and listChanged
// says so. A version that cannot be read leaves the list as it was, and
// failure() says why, until the file reads again or is back as it was.
// Nothing is ever written, here or beside the catalog. Owned by the tab's
// view; UI thread only.
class CatalogFollow final : public QObject {
    Q_OBJECT

public:
    explicit CatalogFollow(std::shared_ptr<TabDefinition> def, QObject* parent = nullptr);
    ~CatalogFollow() override;

    // The view showed a search of the tab's list: when that list is not the
    // one followed (the first search, a refresh, an edited tab), it is
    // followed from now on.
    void listShown();

    // Why the catalog's new version could not be read ("cannot read ...");
    // empty while the list shown is the catalog as it is.
    [[nodiscard]] const QString& failure() const { return failure_; }
    // How often the catalog is checked, in seconds; 0: only when the system
    // reports a change.
    [[nodiscard]] int checkSeconds() const { return checkSeconds_; }
    // Whether a check or a read runs.
    [[nodiscard]] bool busy() const { return running_; }

signals:
    // The tab's entries in the cache were replaced by those of the new catalog.
    void listChanged();
    // A check ran (the status line's "7 h ago" may read otherwise now), or
    // failure() changed.
    void checked();

private:
    struct Result;

    void _restart();
    void _check();
    void _checked(const Result& result);

    std::shared_ptr<TabDefinition> def_;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer timer_, soon_;
    int checkSeconds_ = 0;
    Entries kept_;  // the list followed: the one the cache holds
    QString failure_;
    std::optional<FileIdentity> failedAt_;  // the version that could not be read
    bool running_ = false;
    bool again_ = false;  // a change came while a check ran
};

}  // namespace trovix
