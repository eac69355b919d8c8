// The carved file types, one row each: everything a type has is on its row.
// The engine takes the sizes of its per-type tables from the list, the
// carver its type table, its codes (kDeep<Name>) and the declarations of its
// tests and finders, and the two type choosers their rows. A new type is a
// new row (and its format's file in carver/, and its test's place in the
// identification order); a code, a count slot or a chooser row that does not
// fit is a compile error (engine/DeepTypeSlots.h, carver/DeepFileType.cpp,
// carver/IdentifyFileType.cpp).
//
// The rows stand in the order the choosers show them, group by group; the
// type table is indexed by code, whatever the row's place.
//
// Columns:
//   Name       kDeep<Name> is the type's code in the carver
//   code       the `DeepFileType` code, 1 to the number of rows, each once
//   ext        folder and file names: "recovered_" + ext + ...
//   fileExt    the carved file name's extension (maya files end in ".mb")
//   slot       the type's count slot in the engine (its own order; slot 4 is
//              nobody's, so there is one slot more than there are types)
//   group      the choosers' group
//   tree       the text of the type chooser's tree item (null: not offered)
//   page       the caption of the group page's check label
//   signature  the identification test that names the type (carver/)
//   kind       how the length is found: Device or Sector (the finder reads
//              the device or the sector in memory), Fixed (a length in bytes)
//   finder     the length finder (carver/), or the fixed length
//   header     the header the type is told by, in bytes: a carved file
//              measured shorter is not of the type and is never filed
// Only the carver reads the signature and finder columns; the engine and the
// choosers never see more than their names.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// clang-format off
#define PALIMOR_DEEP_TYPES(X) \
    /*Name  code  ext     fileExt slot  group       tree text                                     page text  signature                kind    finder         header */ \
    X(Doc,     1, "doc",  "doc",   0, Office,     "*.doc  (MS Word XP/2003 Documents)",          "*.doc",  kCompoundFileSignature, Device, GetOleLength,  512) \
    X(Docx,   38, "docx", "docx", 36, Office,     "*.docx  (MS Word 2007 Documents)",            "*.docx", kZipSignature,          Device, GetZipLength,   49) \
    X(Xls,     2, "xls",  "xls",   1, Office,     "*.xls  (MS Word XP/2003 Spreadsheets)",       "*.xls",  kCompoundFileSignature, Device, GetOleLength,  512) \
    X(Xlsx,   39, "xlsx", "xlsx", 37, Office,     "*.xlsx  (MS Word 2007 Spreadsheets)",         "*.xlsx", kZipSignature,          Device, GetZipLength,   49) \
    X(Ppt,     3, "ppt",  "ppt",   2, Office,     "*.ppt  (MS Word XP/2003 Presentations)",      "*.ppt",  kCompoundFileSignature, Device, GetOleLength,  512) \
    X(Pptx,   40, "pptx", "pptx", 38, Office,     "*.pptx  (MS Word 2007 Presentations)",        "*.pptx", kZipSignature,          Device, GetZipLength,   49) \
    X(Pst,    30, "pst",  "pst",  28, Office,     "*.pst  (MS outlook Data Files)",              "*.pst",  kPstSignature,          Sector, GetPstLength,  512) \
    X(Jpg,    14, "jpg",  "jpg",  12, Pictures,   "*.jpg  (JPEG Images)",                        "*.jpg",  kJpegSignature,         Device, GetJpgLength,   10) \
    X(Gif,    15, "gif",  "gif",  13, Pictures,   "*.gif  (GIF Animated Images)",                "*.gif",  kGifSignature,          Device, GetGifLength,   13) \
    X(Png,    18, "png",  "png",  16, Pictures,   "*.png  (Portable Network Graphics)",          "*.png",  kPngSignature,          Device, GetPngLength,   33) \
    X(Bmp,    19, "bmp",  "bmp",  17, Pictures,   "*.bmp  (Bitmap Images)",                      "*.bmp",  kBmpSignature,          Sector, GetBmpLength,   54) \
    X(Cur,    20, "cur",  "cur",  18, Pictures,   "*.cur  (Cursor Files)",                       "*.cur",  kCurSignature,          Device, GetCurLength,   22) \
    X(Ico,    21, "ico",  "ico",  19, Pictures,   "*.ico  (Icon Files)",                         "*.ico",  kIcoSignature,          Device, GetIcoLength,   22) \
    X(Emf,    17, "emf",  "emf",  15, Pictures,   "*.emf  (EMF Files)",                          "*.emf",  kEmfSignature,          Sector, GetEmfLength,   88) \
    X(Wmf,    16, "wmf",  "wmf",  14, Pictures,   "*.wmf  (Windows Meta Files)",                 "*.wmf",  kWmfSignature,          Sector, GetWmfLength,   22) \
    X(Tif,    37, "tif",  "tif",  35, Pictures,   "*.tif  (TIFF Images)",                        "*.tif",  kTiffSignature,         Device, GetTifLength,    8) \
    X(Mp3,    25, "mp3",  "mp3",  23, Music,      "*.mp3  (Digital Audio)",                      "*.mp3",  kMp3Signature,          Device, GetMp3Length,    4) \
    X(Wma,    23, "wma",  "wma",  21, Music,      "*.wma  (Windows Media Audio Files)",          "*.wma",  kAsfSignature,          Device, GetWmaLength,   30) \
    X(Mid,    27, "mid",  "mid",  25, Music,      "*.mid  (MIDI Sequence)",                      "*.mid",  kMidiSignature,         Device, GetMidiLength,  14) \
    X(Wav,    28, "wav",  "wav",  26, Music,      "*.wav  (Wave Sound)",                         "*.wav",  kWavSignature,          Sector, GetWavLength,   12) \
    X(Mov,    26, "mov",  "mov",  24, Video,      "*.mov  (Quick Time File Format)",             "*.mov",  kMovSignature,          Device, GetMovLength,    8) \
    X(Mp4,     7, "mp4",  "mp4",   5, Video,      "*.mp4  (MPEG-4 Files)",                       "*.mp4",  kMp4Signature,          Device, GetMp4Length,   12) \
    X(Avi,    29, "avi",  "avi",  27, Video,      "*.avi  (Video Clip)",                         "*.avi",  kAviSignature,          Sector, GetAviLength,   12) \
    /* the ASF test files every ASF file as wma: no sector is named wmv */ \
    X(Wmv,    24, "wmv",  "wmv",  22, Video,      "*.wmv  (Windows Media Audio/Video Files)",    "*.wmv",  kAsfSignature,          Device, GetWmvLength,   30) \
    X(3gp4,   33, "3gp4", "3gp4", 31, Video,      "*.3gp4  (3gp4 Files)",                        "*.3gp4", k3gp4Signature,         Device, Get3gpLength,   12) \
    X(Zip,     8, "zip",  "zip",   6, Compressed, "*.zip  (Compressed(zipped) Folder)",          "*.zip",  kZipSignature,          Device, GetZipLength,   30) \
    X(Rar,     9, "rar",  "rar",   7, Compressed, "*.rar (WinRAR Compressed Files)",             "*.rar",  kRarSignature,          Device, GetRarLength,   20) \
    X(Cab,    10, "cab",  "cab",   8, Compressed, "*.cab  (Cabinet Files)",                      "*.cab",  kCabSignature,          Sector, GetCabLength,   36) \
    X(Jar,    22, "jar",  "jar",  20, Compressed, "*.jar  (JAR Files)",                          "*.jar",  kZipSignature,          Device, GetZipLength,   30) \
    X(Vsd,     4, "vsd",  "vsd",   3, Other,      "*.vsd  (VSD Files)",                          "*.vsd",  kCompoundFileSignature, Device, GetOleLength,  512) \
    X(Flv,     5, "flv",  "flv",  39, Other,      "*.flv (FLV Files)",                           "*.flv",  kFlvSignature,          Device, GetFlvLength,    9) \
    X(Ani,     6, "ani",  "ani",  40, Other,      "*.ani  (Animated Cursor)",                    "*.ani",  kAniSignature,          Sector, GetAniLength,   12) \
    X(Max,    11, "max",  "max",   9, Other,      "*.max  (MAX Files)",                          "*.max",  kCompoundFileSignature, Device, GetOleLength,  512) \
    X(3ds,    12, "3ds",  "3ds",  10, Other,      "*.3ds (3DS Files)",                           "*.3ds",  k3dsSignature,          Sector, Get3dsLength,   12) \
    X(Cdr,    13, "cdr",  "cdr",  11, Other,      "*.cdr  (CorelDraw Files)",                    "*.cdr",  kCdrSignature,          Sector, GetCdrLength,   12) \
    X(Msi,    31, "msi",  "msi",  29, Other,      "*.msi  (Windows Installer Package)",          "*.msi",  kCompoundFileSignature, Device, GetOleLength,  512) \
    /* the type chooser's tree offers no htm: only the group page does */ \
    X(Htm,    32, "htm",  "htm",  30, Other,      nullptr,                                       "*.htm",  kHtmlSignature,         Fixed,  2048,           15) \
    X(Hlp,    34, "hlp",  "hlp",  32, Other,      "*.hlp  (Help Files)",                         "*.hlp",  kHlpSignature,          Sector, GetHlpLength,   16) \
    X(Chm,    35, "chm",  "chm",  33, Other,      "*.chm  (Compiled HTML Help Files)",           "*.chm",  kChmSignature,          Sector, GetChmLength,   96) \
    X(Swf,    36, "swf",  "swf",  34, Other,      "*.swf  (Shockwave Flash Object)",             "*.swf",  kSwfSignature,          Sector, GetSwfLength,    8) \
    X(Maya,   41, "maya", "mb",   41, Other,      "*.ma  (MAYA Files)",                          "*.ma",   kMayaSignature,         Sector, GetMayaLength,  15)
// clang-format on

// The groups of both choosers, in their order (their captions are the
// choosers' own).
enum class DeepChooserGroup : uint8_t { Office, Pictures, Music, Video, Compressed, Other };
constexpr int kDeepChooserGroups = static_cast<int>(DeepChooserGroup::Other) + 1;

// What the engine and the choosers read of a row.
struct DeepTypeRow {
    int code;
    const char* ext;
    const char* fileExt;
    int countSlot;
    DeepChooserGroup group;
    const char* treeText;  // null: the type chooser's tree does not offer the type
    const char* pageText;
};

#define PALIMOR_DEEP_TYPE_ROW(Name, code, ext, fileExt, slot, group, tree, page, ...) \
    DeepTypeRow{code, ext, fileExt, slot, DeepChooserGroup::group, tree, page},
inline constexpr DeepTypeRow kDeepTypeRows[] = {PALIMOR_DEEP_TYPES(PALIMOR_DEEP_TYPE_ROW)};
#undef PALIMOR_DEEP_TYPE_ROW

constexpr int kDeepTypeCount = static_cast<int>(sizeof kDeepTypeRows / sizeof kDeepTypeRows[0]);
// The carved types' codes run from 1 to the number of rows.
constexpr int kDeepFirstType = 1;
constexpr int kDeepLastType = kDeepTypeCount;

// The number of types a chooser offers: the rows whose `text` column (tree
// or page) is set, in all groups or in one.
consteval int DeepChoiceCount(const char* DeepTypeRow::*text) {
    int n = 0;
    for (const DeepTypeRow& r : kDeepTypeRows) n += r.*text ? 1 : 0;
    return n;
}
consteval int DeepChoiceCount(const char* DeepTypeRow::*text, DeepChooserGroup group) {
    int n = 0;
    for (const DeepTypeRow& r : kDeepTypeRows) n += r.group == group && r.*text ? 1 : 0;
    return n;
}

// What a chooser offers in one group, in the list's order, as the chooser's
// own rows (a text and a code).
template <typename Row, const char* DeepTypeRow::*text, DeepChooserGroup group>
consteval std::array<Row, DeepChoiceCount(text, group)> DeepChoices() {
    std::array<Row, DeepChoiceCount(text, group)> rows{};
    size_t n = 0;
    for (const DeepTypeRow& r : kDeepTypeRows)
        if (r.group == group && r.*text) rows[n++] = Row{r.*text, r.code};
    return rows;
}
