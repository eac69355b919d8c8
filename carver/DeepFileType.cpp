#include "carver/DeepFileType.h"

#include "carver/LengthFinders.h"

namespace {

constexpr FinderKind F = FinderKind::Fixed;
constexpr FinderKind S = FinderKind::Sector;
constexpr FinderKind D = FinderKind::Device;

// Indexed by code - 1. The count slots follow the engine's order of
// m_aDeepTypeFound (slot 4 belongs to no type). The finder column names the
// routine that measures the type (carver/LengthFinders.h); an entry without
// one leaves the type recognised but not carved.
const DeepTypeInfo kTypes[kDeepLastType] = {
    //  code        ext     file ext count kind fixed  sector finder   device finder
    {kDeepDoc,  "doc",  "doc",   0, D, 0,    nullptr, GetOleLength},
    {kDeepXls,  "xls",  "xls",   1, D, 0,    nullptr, GetOleLength},
    {kDeepPpt,  "ppt",  "ppt",   2, D, 0,    nullptr, GetOleLength},
    {kDeepVsd,  "vsd",  "vsd",   3, D, 0,    nullptr, GetOleLength},  // a compound file like doc
    {kDeepFlv,  "flv",  "flv",  39, D, 0,    nullptr, GetFlvLength},
    {kDeepAni,  "ani",  "ani",  40, S, 0,    GetAniLength, nullptr},
    {kDeepMp4,  "mp4",  "mp4",   5, D, 0,    nullptr, GetMp4Length},
    {kDeepZip,  "zip",  "zip",   6, D, 0,    nullptr, GetZipLength},
    {kDeepRar,  "rar",  "rar",   7, D, 0,    nullptr, GetRarLength},
    {kDeepCab,  "cab",  "cab",   8, S, 0,    GetCabLength, nullptr},
    {kDeepMax,  "max",  "max",   9, D, 0,    nullptr, GetOleLength},
    {kDeep3ds,  "3ds",  "3ds",  10, S, 0,    Get3dsLength, nullptr},
    {kDeepCdr,  "cdr",  "cdr",  11, S, 0,    GetCdrLength, nullptr},
    {kDeepJpg,  "jpg",  "jpg",  12, D, 0,    nullptr, GetJpgLength},
    {kDeepGif,  "gif",  "gif",  13, D, 0,    nullptr, GetGifLength},
    {kDeepWmf,  "wmf",  "wmf",  14, S, 0,    GetWmfLength, nullptr},
    {kDeepEmf,  "emf",  "emf",  15, S, 0,    GetEmfLength, nullptr},
    {kDeepPng,  "png",  "png",  16, D, 0,    nullptr, GetPngLength},
    {kDeepBmp,  "bmp",  "bmp",  17, S, 0,    GetBmpLength, nullptr},
    {kDeepCur,  "cur",  "cur",  18, D, 0,    nullptr, GetCurLength},
    {kDeepIco,  "ico",  "ico",  19, D, 0,    nullptr, GetIcoLength},
    {kDeepJar,  "jar",  "jar",  20, D, 0,    nullptr, GetZipLength},
    {kDeepWma,  "wma",  "wma",  21, D, 0,    nullptr, GetWmaLength},
    {kDeepWmv,  "wmv",  "wmv",  22, D, 0,    nullptr, GetWmvLength},
    {kDeepMp3,  "mp3",  "mp3",  23, D, 0,    nullptr, GetMp3Length},
    {kDeepMov,  "mov",  "mov",  24, D, 0,    nullptr, GetMovLength},
    {kDeepMid,  "mid",  "mid",  25, D, 0,    nullptr, GetMidiLength},
    {kDeepWav,  "wav",  "wav",  26, S, 0,    GetWavLength, nullptr},
    {kDeepAvi,  "avi",  "avi",  27, S, 0,    GetAviLength, nullptr},
    {kDeepPst,  "pst",  "pst",  28, S, 0,    GetPstLength, nullptr},
    {kDeepMsi,  "msi",  "msi",  29, D, 0,    nullptr, GetOleLength},
    {kDeepHtm,  "htm",  "htm",  30, F, 2048, nullptr, nullptr},
    {kDeep3gp4, "3gp4", "3gp4", 31, D, 0,    nullptr, Get3gpLength},
    {kDeepHlp,  "hlp",  "hlp",  32, S, 0,    GetHlpLength, nullptr},
    {kDeepChm,  "chm",  "chm",  33, S, 0,    GetChmLength, nullptr},
    {kDeepSwf,  "swf",  "swf",  34, S, 0,    GetSwfLength, nullptr},
    {kDeepTif,  "tif",  "tif",  35, D, 0,    nullptr, GetTifLength},  // follows its directories
    {kDeepDocx, "docx", "docx", 36, D, 0,    nullptr, GetZipLength},
    {kDeepXlsx, "xlsx", "xlsx", 37, D, 0,    nullptr, GetZipLength},
    {kDeepPptx, "pptx", "pptx", 38, D, 0,    nullptr, GetZipLength},
    {kDeepMaya, "maya", "mb",   41, S, 0,    GetMayaLength, nullptr},
};

} // namespace

const DeepTypeInfo* DeepType(DeepFileType code) {
    if (code < kDeepFirstType || code > kDeepLastType) return nullptr;
    return &kTypes[code - 1];
}

bool DeepTypeCanBeCarved(DeepFileType code) {
    const DeepTypeInfo* t = DeepType(code);
    if (!t) return false;
    switch (t->kind) {
    case FinderKind::Fixed: return t->fixedLength > 0;
    case FinderKind::Sector: return t->sectorFinder != nullptr;
    case FinderKind::Device: return t->deviceFinder != nullptr;
    }
    return false;
}
