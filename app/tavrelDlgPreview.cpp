// The preview of the clicked row: its file copied into memory by the
// extractor of the current results and shown as a picture or as text (or
// the reason it is not), and the big picture view.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ResultKindTable.h"
#include "app/tavrelDlg.h"
#include "controls/PictureFile.h"
#include "dialogs/DLGBigPic.h"
#include "engine/PreviewCopy.h"
#include "engine/RecoveryEngine.h"
#include "platform/OutputFile.h"

namespace {

constexpr uint64_t kPictureLimit = 0x300000;
constexpr uint64_t kTextLimit = 15360;
// A preview copy that could not be read whole.
constexpr char kDamagedPicture[] =
    "图形文件已被损坏,有的部分无法读取.按\"查看\"显示能读出的部分.";
constexpr char kDamagedText[] = "[文件已被损坏,有的部分无法读取.下面是能读出的部分.]";
const char* const kPictureExtensions[] = {"jpg", "gif", "png", "bmp", "cur", "ico", "emf", "wmf", "tif"};

bool IsPictureExtension(const std::string& ext) {
    for (const char* picture : kPictureExtensions)
        if (ext == picture) return true;
    return false;
}

// False when no extractor matches the results (nothing is shown then).
bool ExtractForPreview(PreviewCopy& copy, uint64_t location, uint64_t size) {
    const ResultKindOps* ops = CurrentResultKindOps();
    return ops && (g_Engine.*ops->extractForPreview)(copy, location, size) == 2;
}

// What the text pane is streamed from: the preview's bytes in memory.
struct TextSource {
    const uint8_t* next;
    size_t left;
};

DWORD CALLBACK StreamFromMemory(DWORD_PTR cookie, LPBYTE buffer, LONG bytes, LONG* done) {
    auto* source = reinterpret_cast<TextSource*>(cookie);
    const size_t n = bytes > 0 ? std::min(source->left, static_cast<size_t>(bytes)) : 0;
    if (n) std::memcpy(buffer, source->next, n);
    source->next += n;
    source->left -= n;
    *done = static_cast<LONG>(n);
    return 0;
}

} // namespace

void CTavrelDlg::OnKeyDownFileList(NMHDR*, LRESULT* pResult) {
    m_bPreviewOnKey = 1;
    *pResult = 0;
}

void CTavrelDlg::OnClickFileList(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    m_bPreviewOnKey = 0;
    m_bPictureShown = 0;
    const DWORD pos = ::GetMessagePos();
    CPoint point(static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos)));
    m_listFiles.ScreenToClient(&point);
    const int row = m_listFiles.HitTest(point);
    m_nClickedRow = row;
    m_nSelectedRow = row;
    DeletePreviewFiles();
    // The same test as the list's own, on the click's position: the box the
    // list flipped is the box the timer carries into the nodes.
    CRect box;
    m_bClickOnCheckBox = row >= 0 && m_listFiles.GetCheckBoxRect(row, 0, box) && box.PtInRect(point);
    if (!m_bClickOnCheckBox) PreviewFile(row);
    m_bCheckClickPending = 1;
}

void CTavrelDlg::DeletePreviewFiles() {
    // Both names were made in the program's private folder, so only copies
    // of its own are ever deleted here.
    if (!m_strPreviewFile.empty()) ::DeleteFileA(m_strPreviewFile.c_str());
    if (!m_strLastPreviewFile.empty() && plm::OutputFile::Exists(m_strLastPreviewFile))
        ::DeleteFileA(m_strLastPreviewFile.c_str());
}

void CTavrelDlg::ShowTextPane(const char* text) {
    m_reText.SetWindowText(text);
    m_reText.ShowWindow(SW_SHOW);
}

void CTavrelDlg::PreviewFile(int row) {
    const bool hasRow = row >= 0 && row < m_listFiles.GetItemCount();
    const uint64_t size = hasRow ? _strtoui64(m_listFiles.GetItemText(row, 1).GetString(), nullptr, 10) : 0;
    std::string ext = hasRow ? m_listFiles.GetItemText(row, 2).GetString() : "";
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The copy stays in memory: no file is written for a preview, on the
    // scanned volume or anywhere else.
    m_strPreviewFile.clear();
    m_pPreviewPicture.reset();
    m_bPictureShown = 0;
    const int64_t location = hasRow ? _strtoi64(m_listFiles.GetItemText(row, 3).GetString(), nullptr, 10) : 0;

    ShowTextPane("Loading file.Please wait...");
    m_reText.UpdateWindow();
    m_stPicture.ShowWindow(SW_HIDE);
    m_btnView.EnableWindow(FALSE);

    const bool picture = IsPictureExtension(ext);
    if (size == 0 || size >= (picture ? kPictureLimit : kTextLimit)) {
        ShowTextPane("文件超过了预览限制.");
        return;
    }
    if (!EnsureIoBuffer()) {
        ShowTextPane("");
        return;
    }
    PreviewCopy copy;
    bool extracted;
    {
        CWaitCursor wait;
        extracted = ExtractForPreview(copy, static_cast<uint64_t>(location), size);
    }
    // A copy that is not whole is never shown as if it were: the pane says
    // so, and what could be read is shown beside the note.
    const bool whole = extracted && copy.Whole();
    if (picture) {
        auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(copy.bytes));
        const bool decodes = CPictureFile(bytes).IsImage();
        if (decodes) m_pPreviewPicture = bytes;
        if (decodes && whole) {
            m_bPictureShown = 1;
            m_reText.ShowWindow(SW_HIDE);
            m_stPicture.SetImage(bytes, m_layout.preview.Width(), m_layout.preview.Height());
            m_stPicture.ShowWindow(SW_SHOW);
            m_btnView.EnableWindow(TRUE);
        } else if (decodes) {
            // The readable part of a damaged picture opens with "查看".
            ShowTextPane(kDamagedPicture);
            m_btnView.EnableWindow(TRUE);
        } else {
            ShowTextPane("图形文件已被损坏.");
        }
    } else if (!extracted) {
        ShowTextPane("文件读取失败.");
    } else {
        std::string text;
        if (!whole) text = std::string(kDamagedText) + "\r\n";
        text.append(copy.bytes.begin(), copy.bytes.end());
        TextSource source{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
        EDITSTREAM stream{};
        stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
        stream.pfnCallback = StreamFromMemory;
        m_reText.StreamIn(SF_TEXT, stream);
        m_reText.ShowWindow(SW_SHOW);
    }
    InvalidateRect(&m_layout.preview);
    m_reText.Invalidate();
    m_strLastPreviewFile.clear();
}

int CTavrelDlg::IsImageFile(CString path) { return CStaticEx_Pre_Pic::IsImageFile(path) ? 1 : 0; }

void CTavrelDlg::OnView() {
    // Nothing is previewed (or the results it came from are gone).
    if (!m_pPreviewPicture) return;
    CDLGBigPic view(this);
    view.SetPictureBytes(m_pPreviewPicture);
    view.DoModal();
}

