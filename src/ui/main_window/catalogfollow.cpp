#include "main_window/catalogfollow.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <optional>

#include "file_index/cache.h"
#include "file_index/catalog.h"
#include "main_window/livetab.h"
#include "settings/settings.h"
#include "util/console.h"
#include "util/fileio.h"

namespace trovix {
namespace {

// A report of the system is followed this long after, so that the rename
// that puts the new catalog in place, and the note after it, are both done.
constexpr int kSettleMs = 300;

bool unreadable(const Entries& list) {
    return list && std::any_of(list->info().problems.begin(), list->info().problems.end(),
                               [](const ScanProblem& p) { return p.kind == ScanProblem::Kind::Catalog; });
}

}  // namespace

struct CatalogFollow::Result {
    enum class Outcome { Same, Replaced, Failed, StillFailed, Lost };
    Entries kept;  // the list the check started from
    Outcome outcome = Outcome::Same;
    Entries read;                          // the new version's list, when it was read
    std::optional<FileIdentity> identity;  // of the file checked
    QString failure;
};

CatalogFollow::CatalogFollow(std::shared_ptr<TabDefinition> def, QObject* parent)
    : QObject(parent), def_(std::move(def)) {
    const std::int64_t seconds = catalog::recheckSeconds(*def_);
    checkSeconds_ = static_cast<int>(std::clamp<std::int64_t>(seconds, 0, 2'000'000));
    timer_.setInterval(std::max(1, checkSeconds_) * 1000);
    connect(&timer_, &QTimer::timeout, this, &CatalogFollow::_check);
    soon_.setSingleShot(true);
    soon_.setInterval(kSettleMs);
    connect(&soon_, &QTimer::timeout, this, &CatalogFollow::_check);
}

CatalogFollow::~CatalogFollow() = default;

void CatalogFollow::listShown() {
    const Entries now = Cache::get().inMemory(def_->name);
    if (!now || now == kept_) return;
    kept_ = now;
    _restart();
}

void CatalogFollow::_restart() {
    delete watcher_;
    watcher_ = nullptr;
    failure_.clear();
    // The catalog's folder: a new version is renamed into it. Where the
    // system reports nothing (a share), the timer finds it.
    const std::filesystem::path file = catalog::fileOf(*def_);
    if (!file.empty()) {
        watcher_ = new QFileSystemWatcher(this);
        const QString folder = QString::fromStdString(textOfPath(file.parent_path()));
        if (QFileInfo(folder).isDir()) watcher_->addPath(folder);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { soon_.start(); });
    }
    if (checkSeconds_ > 0)
        timer_.start();
    else
        timer_.stop();
}

void CatalogFollow::_check() {
    if (running_) {
        again_ = true;
        return;
    }
    running_ = true;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        _checked(watcher->future().result());
    });
    // The worker gets its own copy of the definition: the settings page may
    // edit the shared one meanwhile.
    using Outcome = Result::Outcome;
    watcher->setFuture(QtConcurrent::run(
        &LiveTab::pool(),
        [scope = ScanScope{*def_, SettingsYaml::get().ignore}, kept = kept_, failedAt = failedAt_]() -> Result {
            Result r{kept, Outcome::Same, nullptr, std::nullopt, {}};
            try {
                r.identity = fileIdentity(catalog::fileOf(scope.tab));
                if (kept && r.identity == kept->info().catalogIdentity) return r;
                // The version that could not be read is not read again and again.
                if (failedAt && r.identity == *failedAt) {
                    r.outcome = Outcome::StillFailed;
                    return r;
                }
                r.read = Cache::get().loadCatalog(scope);
                if (unreadable(r.read) && kept && !unreadable(kept)) {
                    // The list shown stays; the notice says why it is not the new one.
                    for (const ScanProblem& p : r.read->info().problems)
                        if (p.kind == ScanProblem::Kind::Catalog) r.failure = QString::fromStdString(p.cause);
                    r.outcome = Outcome::Failed;
                    return r;
                }
                r.outcome = Cache::get().replace(scope.tab.name, kept, r.read) ? Outcome::Replaced : Outcome::Lost;
            } catch (const std::exception& e) {
                r.failure = QString::fromUtf8(e.what());
                r.outcome = Outcome::Failed;
            }
            return r;
        }));
}

void CatalogFollow::_checked(const Result& r) {
    using Outcome = Result::Outcome;
    running_ = false;
    if (r.kept == kept_) {
        switch (r.outcome) {
            case Outcome::Replaced:
                kept_ = r.read;
                failure_.clear();
                failedAt_.reset();
                emit listChanged();
                break;
            case Outcome::Same:  // the catalog is the version shown (again)
                failure_.clear();
                failedAt_.reset();
                break;
            case Outcome::Failed:
                failure_ = r.failure;
                failedAt_ = r.identity;
                break;
            case Outcome::StillFailed:
            case Outcome::Lost:  // a refresh put its own list in place: the view follows that one
                break;
        }
        emit checked();
    }
    if (again_) {
        again_ = false;
        soon_.start();
    }
}

}  // namespace trovix
