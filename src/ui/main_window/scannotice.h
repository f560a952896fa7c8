#pragma once

#include <QLabel>
#include <QString>

#include "file_index/scaninfo.h"

namespace trovix {

// objectName of the notice, so that tests can find it.
inline constexpr char kScanNoticeName[] = "scanNotice";

// ScanNotice is the one-line QLabel above a tab's list that tells what the
// tab's scan could not read (missing locations, unreadable folders, a
// catalog) or why a search failed. The line is cut to the width it has; the tooltip holds the
// whole story, one folder per line. Hidden while there is nothing to tell.
// UI thread only.
class ScanNotice final : public QLabel {
    Q_OBJECT

public:
    explicit ScanNotice(QWidget* parent = nullptr);

    // Shows the problems of info; hides the notice when it has none.
    void showInfo(const ScanInfo& info);
    // Shows a failure of the search itself.
    void showFailure(const QString& error);
    // Shows why a catalog's new version could not be read, while the list
    // (whose info is shown) stays the one read before.
    void showCatalogFailure(const QString& why, const ScanInfo& shown);
    void clearNotice();

    // The line before it is cut to the notice's width.
    [[nodiscard]] const QString& fullText() const { return full_; }

    // The line and the tooltip for info's problems; both empty without any.
    //   one missing location: "Folder not found: /data/old"
    //   two unreadable ones:  "2 folders could not be read: /data/a, /data/b"
    //   a catalog:            "The catalog could not be read: cannot read /mnt/nas/x.json: ..."
    [[nodiscard]] static QString summary(const ScanInfo& info);
    [[nodiscard]] static QString details(const ScanInfo& info);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show_(const QString& line, const QString& tooltip);
    void elide_();

    QString full_;
};

}  // namespace trovix
