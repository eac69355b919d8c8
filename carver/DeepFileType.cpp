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
    //  code        ext     file ext count kind fixed  sector finder   device finder, header bytes
    {kDeepDoc,  "doc",  "doc",   0, D, 0,    nullptr, GetOleLength, 512},
    {kDeepXls,  "xls",  "xls",   1, D, 0,    nullptr, GetOleLength, 512},
    {kDeepPpt,  "ppt",  "ppt",   2, D, 0,    nullptr, GetOleLength, 512},
    {kDeepVsd,  "vsd",  "vsd",   3, D, 0,    nullptr, GetOleLength, 512},  // a compound file like doc
    {kDeepFlv,  "flv",  "flv",  39, D, 0,    nullptr, GetFlvLength, 9},
    {kDeepAni,  "ani",  "ani",  40, S, 0,    GetAniLength, nullptr, 12},
    {kDeepMp4,  "mp4",  "mp4",   5, D, 0,    nullptr, GetMp4Length, 12},
    {kDeepZip,  "zip",  "zip",   6, D, 0,    nullptr, GetZipLength, 30},
    {kDeepRar,  "rar",  "rar",   7, D, 0,    nullptr, GetRarLength, 20},
    {kDeepCab,  "cab",  "cab",   8, S, 0,    GetCabLength, nullptr, 36},
    {kDeepMax,  "max",  "max",   9, D, 0,    nullptr, GetOleLength, 512},
    {kDeep3ds,  "3ds",  "3ds",  10, S, 0,    Get3dsLength, nullptr, 12},
    {kDeepCdr,  "cdr",  "cdr",  11, S, 0,    GetCdrLength, nullptr, 12},
    {kDeepJpg,  "jpg",  "jpg",  12, D, 0,    nullptr, GetJpgLength, 10},
    {kDeepGif,  "gif",  "gif",  13, D, 0,    nullptr, GetGifLength, 13},
    {kDeepWmf,  "wmf",  "wmf",  14, S, 0,    GetWmfLength, nullptr, 22},
    {kDeepEmf,  "emf",  "emf",  15, S, 0,    GetEmfLength, nullptr, 88},
    {kDeepPng,  "png",  "png",  16, D, 0,    nullptr, GetPngLength, 33},
    {kDeepBmp,  "bmp",  "bmp",  17, S, 0,    GetBmpLength, nullptr, 54},
    {kDeepCur,  "cur",  "cur",  18, D, 0,    nullptr, GetCurLength, 22},
    {kDeepIco,  "ico",  "ico",  19, D, 0,    nullptr, GetIcoLength, 22},
    {kDeepJar,  "jar",  "jar",  20, D, 0,    nullptr, GetZipLength, 30},
    {kDeepWma,  "wma",  "wma",  21, D, 0,    nullptr, GetWmaLength, 30},
    {kDeepWmv,  "wmv",  "wmv",  22, D, 0,    nullptr, GetWmvLength, 30},
    {kDeepMp3,  "mp3",  "mp3",  23, D, 0,    nullptr, GetMp3Length, 4},
    {kDeepMov,  "mov",  "mov",  24, D, 0,    nullptr, GetMovLength, 8},
    {kDeepMid,  "mid",  "mid",  25, D, 0,    nullptr, GetMidiLength, 14},
    {kDeepWav,  "wav",  "wav",  26, S, 0,    GetWavLength, nullptr, 12},
    {kDeepAvi,  "avi",  "avi",  27, S, 0,    GetAviLength, nullptr, 12},
    {kDeepPst,  "pst",  "pst",  28, S, 0,    GetPstLength, nullptr, 512},
    {kDeepMsi,  "msi",  "msi",  29, D, 0,    nullptr, GetOleLength, 512},
    {kDeepHtm,  "htm",  "htm",  30, F, 2048, nullptr, nullptr, 15},
    {kDeep3gp4, "3gp4", "3gp4", 31, D, 0,    nullptr, Get3gpLength, 12},
    {kDeepHlp,  "hlp",  "hlp",  32, S, 0,    GetHlpLength, nullptr, 16},
    {kDeepChm,  "chm",  "chm",  33, S, 0,    GetChmLength, nullptr, 96},
    {kDeepSwf,  "swf",  "swf",  34, S, 0,    GetSwfLength, nullptr, 8},
    {kDeepTif,  "tif",  "tif",  35, D, 0,    nullptr, GetTifLength, 8},  // follows its directories
    {kDeepDocx, "docx", "docx", 36, D, 0,    nullptr, GetZipLength, 49},
    {kDeepXlsx, "xlsx", "xlsx", 37, D, 0,    nullptr, GetZipLength, 49},
    {kDeepPptx, "pptx", "pptx", 38, D, 0,    nullptr, GetZipLength, 49},
    {kDeepMaya, "maya", "mb",   41, S, 0,    GetMayaLength, nullptr, 15},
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
