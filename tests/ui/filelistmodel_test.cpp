// The list model over a shared search result, and the reorder that the date
// toggle uses in place of a sort.
#include "main_window/filelistmodel.h"

#include <QBrush>
#include <QScrollBar>
#include <QtTest>
#include <memory>

#include "file_index/entrylist.h"
#include "main_window/filelistview.h"

using namespace trovix;

namespace {

// c:/docs (folder), B.txt, c:/docs/old (folder), a.txt, c:/docs-2024/x.txt, with dates.
Entries sampleList() {
    EntryListBuilder b;
    b.add("a.txt", "c:/docs/old", "10", "2021-05-01");  // 0
    b.add("", "c:/docs", " ", " ");                     // 1
    b.add("B.txt", "c:/docs", "2K", "2023-01-09");      // 2
    b.add("x.txt", "c:/docs-2024", "7", "2024-02-02");  // 3
    b.add("", "c:/docs/old", " ", " ");                 // 4
    b.add("c.md", "c:/docs", "1 Mb", "2019-12-31");     // 5
    return b.finish();
}

std::vector<EntryList::Index> rowsOf(const SearchResult& r) { return r.rows; }

}  // namespace

class FileListModelTest : public QObject {
    Q_OBJECT

private slots:
    void reorderPicksTheSameRowsInTheOtherOrder() {
        const Entries list = sampleList();
        SearchResult byName{list, {3, 1, 2, 5, 4, 0}};  // folder-and-name order of all
        const auto byDate = reordered(byName, Order::NewestFirst);
        QCOMPARE(byDate.list, list);
        QCOMPARE(rowsOf(byDate), (std::vector<EntryList::Index>{3, 2, 0, 5, 1, 4}));
        QCOMPARE(rowsOf(reordered(byDate, Order::FolderAndName)), byName.rows);

        // A subset stays that subset.
        SearchResult some{list, {2, 0}};
        QCOMPARE(rowsOf(reordered(some, Order::NewestFirst)), (std::vector<EntryList::Index>{2, 0}));
        QCOMPARE(rowsOf(reordered(SearchResult{list, {0, 2}}, Order::FolderAndName)),
                 (std::vector<EntryList::Index>{2, 0}));

        // The orders made on first use pick rows the same way: by bytes, 7 < 10 < 2K < 1 Mb.
        QCOMPARE(rowsOf(reordered(SearchResult{list, {5, 0, 3, 2}}, Order::SmallestFirst)),
                 (std::vector<EntryList::Index>{3, 0, 2, 5}));
        QCOMPARE(rowsOf(reordered(SearchResult{list, {5, 0, 3, 2}}, Order::NameDescending)),
                 (std::vector<EntryList::Index>{3, 5, 2, 0}));

        QVERIFY(reordered(SearchResult{list, {}}, Order::NewestFirst).rows.empty());
        QVERIFY(reordered(SearchResult{}, Order::NewestFirst).rows.empty());
    }

    void modelShowsTheSharedResult() {
        const Entries list = sampleList();
        auto result = std::make_shared<const SearchResult>(SearchResult{list, {1, 2, 0}});
        FileListModel model;
        QCOMPARE(model.rowCount(), 0);
        model.setResult(result);
        QCOMPARE(result.use_count(), 2L);  // shared, not copied
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);

        auto text = [&](int r, int c) { return model.data(model.index(r, c)).toString(); };
        QCOMPARE(text(0, FileListModel::Name), QString());
        QCOMPARE(text(0, FileListModel::Folder), QStringLiteral("c:/docs"));
        QCOMPARE(text(0, FileListModel::Size), QStringLiteral(" "));
        QCOMPARE(text(1, FileListModel::Name), QStringLiteral("B.txt"));
        QCOMPARE(text(1, FileListModel::Size), QStringLiteral("2K"));
        QCOMPARE(text(1, FileListModel::Date), QStringLiteral("2023-01-09"));
        QCOMPARE(text(2, FileListModel::Folder), QStringLiteral("c:/docs/old"));

        auto colour = [&](int r) {
            return model.data(model.index(r, FileListModel::Folder), Qt::ForegroundRole).value<QBrush>().color();
        };
        QVERIFY(colour(0).red() > 150 && colour(0).blue() < 100);  // folder row: red
        QVERIFY(colour(1).blue() > 150 && colour(1).red() < 100);  // file row: blue
        QVERIFY(!model.data(model.index(3, 0)).isValid());

        // A long cell's tooltip comes in lines that break after separators.
        EntryListBuilder b;
        const std::string deep = "/srv/archive/" + std::string(40, 'a') + "/projects/" + std::string(90, 'b') + "/x";
        b.add("report.txt", deep, "1", "2021-01-01");
        FileListModel longModel;
        longModel.setResult(std::make_shared<const SearchResult>(SearchResult{b.finish(), {0}}));
        const QString tip = longModel.data(longModel.index(0, FileListModel::Folder), Qt::ToolTipRole).toString();
        const QStringList lines = tip.split(QLatin1Char('\n'));
        QVERIFY(lines.size() >= 3);
        for (const QString& line : lines) QVERIFY(line.size() <= 72);
        QVERIFY(lines.front().endsWith(QLatin1Char('/')));
        QCOMPARE(lines.join(QString()), QString::fromStdString(deep));
        QCOMPARE(longModel.data(longModel.index(0, FileListModel::Name), Qt::ToolTipRole).toString(),
                 QStringLiteral("report.txt"));

        model.setResult(nullptr);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(result.use_count(), 1L);
    }

    // A search's whole result after its first rows: the rows beyond them are
    // inserted (no reset), so that what the view selected and where it
    // scrolled stay; a result that does not begin with the rows shown is
    // refused and changes nothing.
    void theWholeResultGrowsTheFirstRows() {
        EntryListBuilder b;
        for (int i = 0; i < 400; ++i) b.add("f" + std::to_string(i) + ".txt", "c:/many", "1", "2021-01-01");
        const Entries list = b.finish();
        std::vector<EntryList::Index> all(list->nameOrder().begin(), list->nameOrder().end());
        auto head = std::make_shared<const SearchResult>(
            SearchResult{list, std::vector<EntryList::Index>(all.begin(), all.begin() + 30)});
        FileListModel model;
        FileListView view;
        view.setModel(&model);
        view.resize(600, 300);
        view.show();
        model.setResult(head, {"f"});
        view.selectRow(20);
        view.scrollTo(model.index(20, 0));
        const int scroll = view.verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        int resets = 0, inserted = 0;
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });

        auto other = std::make_shared<const SearchResult>(
            SearchResult{list, std::vector<EntryList::Index>(all.begin() + 1, all.end())});
        QVERIFY(!model.extendResult(other));
        QVERIFY(!model.extendResult(std::make_shared<const SearchResult>(SearchResult{list, {all[0]}})));
        QVERIFY(!model.extendResult(std::make_shared<const SearchResult>(SearchResult{sampleList(), head->rows})));
        QCOMPARE(model.rowCount(), 30);

        auto whole = std::make_shared<const SearchResult>(SearchResult{list, all});
        QVERIFY(model.extendResult(whole));
        QCOMPARE(model.result(), whole);
        QCOMPARE(model.rowCount(), 400);
        QCOMPARE(resets, 0);
        QCOMPARE(inserted, 370);
        QCOMPARE(view.selectedRows(), std::vector<int>{20});
        QCOMPARE(view.verticalScrollBar()->value(), scroll);
        QCOMPARE(model.tokens(), std::vector<std::string>{"f"});
        // The same rows again change nothing.
        QVERIFY(model.extendResult(std::make_shared<const SearchResult>(*whole)));
        QCOMPARE(inserted, 370);
    }
};

QTEST_MAIN(FileListModelTest)
#include "filelistmodel_test.moc"
