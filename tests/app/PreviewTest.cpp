// The preview from the main window: a click on a row of the file list (or a
// key that moves to it) copies the file into memory through the current
// results' extractor and shows it as text or as a picture, or says why not.
#include <gtest/gtest.h>

#include "tests/app/RecoverFlow.h"

namespace recoverflow {

// A click on a row's text shows the file: small files as text, pictures
// in the picture pane, larger files not at all; the copy stays in memory (no
// file is written for a preview). A key in the list previews the row it moves to.
TEST_F(RecoverFlow, PreviewOfListedFiles) {
    ServeGeneratedDisk();
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'F');
        appt::ClickTreeText(dlg, appt::ChildItem(dlg, TreeView_GetRoot(appt::TreeOf(dlg)), "My notes"));
        HWND list = appt::ListOf(dlg), text = dlg.GetDlgItem(IDC_TEXT_PREVIEW)->m_hWnd;
        auto clickText = [&](int row) { ClickRowText(dlg, row); };

        clickText(appt::RowNamed(dlg, "read me.txt"));
        EXPECT_EQ("hello preview", WindowDriver::Text(text));
        EXPECT_TRUE(WindowDriver::IsVisible(text));
        EXPECT_FALSE(WindowDriver::IsVisible(dlg.GetDlgItem(IDC_PICTURE_PREVIEW)->m_hWnd));
        EXPECT_FALSE(WindowDriver::IsEnabled(dlg.GetDlgItem(IDC_VIEW)->m_hWnd));
        EXPECT_TRUE(dlg.m_strPreviewFile.empty());
        EXPECT_TRUE(rect::FilesBelow(plm::PrivateFolder()).empty()) << "a preview writes no file";
        EXPECT_EQ(0u, g_qwSelectedCount) << "a click on the text ticks nothing";

        clickText(appt::RowNamed(dlg, "big log.txt"));
        EXPECT_EQ("文件超过了预览限制.", WindowDriver::Text(text));

        ListView_SetItemState(list, appt::RowNamed(dlg, "big log.txt"), LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetSelectionMark(list, appt::RowNamed(dlg, "big log.txt"));
        SetFocus(list);
        WindowDriver::PressKey(list, appt::RowNamed(dlg, "big log.txt") == 0 ? VK_DOWN : VK_UP);
        WindowDriver::PumpPending();
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return !dlg.m_bPreviewOnKey; }));
        EXPECT_EQ(appt::RowNamed(dlg, "read me.txt"), dlg.m_nSelectedRow);
        EXPECT_EQ("hello preview", WindowDriver::Text(text));

        // Pictures (the extension "BMP" counts as "bmp"): scaled in the
        // pane, at full size with "查看"; one that does not decode is named so.
        tst::GdiplusSession gdiplus;
        HWND picture = dlg.GetDlgItem(IDC_PICTURE_PREVIEW)->m_hWnd, view = dlg.GetDlgItem(IDC_VIEW)->m_hWnd;
        clickText(appt::RowNamed(dlg, "broken pic.png"));
        EXPECT_EQ("图形文件已被损坏.", WindowDriver::Text(text));
        EXPECT_FALSE(WindowDriver::IsEnabled(view));
        clickText(appt::RowNamed(dlg, "holiday pic.bmp"));
        EXPECT_EQ(1, dlg.m_bPictureShown);
        EXPECT_TRUE(WindowDriver::IsVisible(picture));
        EXPECT_FALSE(WindowDriver::IsVisible(text));
        ASSERT_TRUE(WindowDriver::IsEnabled(view));
        EXPECT_TRUE(dlg.m_pPreviewPicture);
        EXPECT_TRUE(dlg.m_stPicture.GetImagePath().IsEmpty());
        EXPECT_TRUE(rect::FilesBelow(plm::PrivateFolder()).empty()) << "a preview writes no file";
        EXPECT_EQ(dlg.m_layout.preview.Width(), dlg.m_stPicture.GetBoxWidth());
        bool shown = false;
        appt::WhenWindowShows("预览", [&shown](HWND big) {
            shown = true;
            PostMessageA(big, WM_CLOSE, 0, 0);
        });
        WindowDriver::ClickButton(view);
        EXPECT_TRUE(WindowDriver::PumpUntil([&] { return shown; }));
        WindowDriver::PumpPending();
        dlg.EndDialog(IDCANCEL);
    });
}

// A click counts where it was made. A busy window takes a click late, when
// the pointer may have moved on (here off the list, over the tree): the row
// clicked is still previewed, and the check box clicked is still ticked.
TEST_F(RecoverFlow, ARowClickTakenAfterThePointerMovedOnCountsWhereItWasMade) {
    ServeGeneratedDisk();
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'F');
        appt::ClickTreeText(dlg, appt::ChildItem(dlg, TreeView_GetRoot(appt::TreeOf(dlg)), "My notes"));
        HWND list = appt::ListOf(dlg), text = dlg.GetDlgItem(IDC_TEXT_PREVIEW)->m_hWnd;
        POINT away = WindowDriver::CenterOf(appt::TreeOf(dlg));
        ::ClientToScreen(appt::TreeOf(dlg), &away);
        auto clickThenMoveAway = [&](POINT at) {
            WindowDriver::ClickAt(list, at);  // queued: the list takes it below
            ::SetCursorPos(away.x, away.y);
            WindowDriver::PumpPending();
            EXPECT_TRUE(WindowDriver::PumpUntil([&] { return !dlg.m_bCheckClickPending; }));
        };

        const int readMe = appt::RowNamed(dlg, "read me.txt");
        RECT cell{};
        ASSERT_TRUE(ListView_GetSubItemRect(list, readMe, 1, LVIR_BOUNDS, &cell));
        clickThenMoveAway(POINT{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2});
        EXPECT_EQ("hello preview", WindowDriver::Text(text));

        const int bigLog = appt::RowNamed(dlg, "big log.txt");
        CRect box;
        ASSERT_TRUE(dlg.m_listFiles.GetCheckBoxRect(bigLog, 0, box));
        clickThenMoveAway(box.CenterPoint());
        EXPECT_TRUE(dlg.m_listFiles.GetCellCheck(bigLog, 0));
        EXPECT_EQ(1u, g_qwSelectedCount);
        dlg.EndDialog(IDCANCEL);
    });
}

// A rescan that clears the tree and the list clears the preview with them,
// even when the command then ends at the range chooser's close box: no
// picture of the old results is left showing, and "查看" opens nothing.
TEST_F(RecoverFlow, RescanClearsThePreviewWithTheResults) {
    ServeGeneratedDisk();
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'F');
        appt::ClickTreeText(dlg, appt::ChildItem(dlg, TreeView_GetRoot(appt::TreeOf(dlg)), "My notes"));
        tst::GdiplusSession gdiplus;
        HWND text = dlg.GetDlgItem(IDC_TEXT_PREVIEW)->m_hWnd;
        HWND picture = dlg.GetDlgItem(IDC_PICTURE_PREVIEW)->m_hWnd, view = dlg.GetDlgItem(IDC_VIEW)->m_hWnd;
        ClickRowText(dlg, appt::RowNamed(dlg, "holiday pic.bmp"));
        ASSERT_TRUE(WindowDriver::IsVisible(picture));
        ASSERT_TRUE(WindowDriver::IsEnabled(view));

        {
            tst::BoxRecorder rescan(IDOK);
            bool closed = false;
            appt::WhenWindowShows("Disk Range", [&](HWND range) {
                closed = true;
                PostMessageA(range, WM_SYSCOMMAND, SC_CLOSE, 0);
            });
            WindowDriver::ClickButton(dlg.GetDlgItem(IDC_FULL_SCAN)->m_hWnd);
            EXPECT_TRUE(WindowDriver::PumpUntil([&] { return closed; }));
            WindowDriver::PumpPending();
            EXPECT_EQ(1u, rescan.Boxes().size()) << "the question before a rescan";
        }
        EXPECT_EQ(0u, TreeView_GetCount(appt::TreeOf(dlg)));
        EXPECT_EQ(0, WindowDriver::ListRowCount(appt::ListOf(dlg)));
        EXPECT_FALSE(WindowDriver::IsVisible(picture));
        EXPECT_FALSE(WindowDriver::IsEnabled(view));
        EXPECT_EQ(0, dlg.m_bPictureShown);
        EXPECT_FALSE(dlg.m_pPreviewPicture);
        EXPECT_EQ("", WindowDriver::Text(text));
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "rescan-clears-preview");

        // The command itself, as the button would send it: nothing opens.
        appt::CreatedWindows created;
        created.onCreate = [](HWND wnd, const std::string&) { PostMessageA(wnd, WM_CLOSE, 0, 0); };
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_VIEW, BN_CLICKED), reinterpret_cast<LPARAM>(view));
        WindowDriver::PumpPending();
        EXPECT_EQ(0, created.Count("预览"));
        dlg.EndDialog(IDCANCEL);
    });
}

// A file whose sectors cannot all be read is previewed as far as it reads,
// and the pane says it is damaged: never a zero-filled copy shown as whole.
TEST_F(RecoverFlow, PreviewOfADamagedFile) {
    const Disk& disk = TheDisk();
    ServeGeneratedDisk("bad=" + std::to_string(disk.readMeSector) + "-" + std::to_string(disk.readMeSector) + "," +
                       std::to_string(disk.holidayPicSector + 4) + "-" + std::to_string(disk.holidayPicSector + 4));
    CTavrelDlg dlg;
    WindowDriver::RunModal(dlg, [&] {
        QuickScan(dlg, 'F');
        appt::ClickTreeText(dlg, appt::ChildItem(dlg, TreeView_GetRoot(appt::TreeOf(dlg)), "My notes"));
        HWND text = dlg.GetDlgItem(IDC_TEXT_PREVIEW)->m_hWnd;
        HWND picture = dlg.GetDlgItem(IDC_PICTURE_PREVIEW)->m_hWnd, view = dlg.GetDlgItem(IDC_VIEW)->m_hWnd;
        auto clickText = [&](int row) { ClickRowText(dlg, row); };
        clickText(appt::RowNamed(dlg, "read me.txt"));
        const std::string shown = WindowDriver::Text(text);
        EXPECT_EQ(0u, shown.find("[文件已被损坏")) << shown;
        EXPECT_EQ(std::string::npos, shown.find("hello")) << shown;

        tst::GdiplusSession gdiplus;
        clickText(appt::RowNamed(dlg, "holiday pic.bmp"));
        EXPECT_EQ(0, dlg.m_bPictureShown);
        EXPECT_EQ(0u, WindowDriver::Text(text).find("图形文件已被损坏,有的部分无法读取")) << WindowDriver::Text(text);
        EXPECT_FALSE(WindowDriver::IsVisible(picture));
        EXPECT_TRUE(WindowDriver::IsEnabled(view)) << "what could be read opens with 查看";
        dlg.EndDialog(IDCANCEL);
    });
}

} // namespace recoverflow
