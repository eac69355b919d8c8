// The identification tests of the carved formats, one object per test,
// defined in the format's own file. carver/IdentifyFileType.cpp lists them
// in the order in which they are tried.
#pragma once
#include "carver/SignatureTest.h"

extern const SignatureTest kCompoundFileSignature;     // CompoundFile.cpp: doc, xls, ppt, vsd, max, msi
extern const SignatureTest kFlvSignature;              // Flv.cpp
extern const SignatureTest kAniSignature;              // Riff.cpp
extern const SignatureTest kCdrSignature;              // Riff.cpp
extern const SignatureTest kWavSignature;              // Riff.cpp
extern const SignatureTest kAviSignature;              // Riff.cpp
extern const SignatureTest kMp4Signature;              // QuickTime.cpp
extern const SignatureTest kMovSignature;              // QuickTime.cpp
extern const SignatureTest k3gp4Signature;             // QuickTime.cpp
extern const SignatureTest kZipSignature;              // Zip.cpp: zip, jar, docx, xlsx, pptx
extern const SignatureTest kRarSignature;              // Rar.cpp
extern const SignatureTest kCabSignature;              // Cab.cpp
extern const SignatureTest k3dsSignature;              // Mesh3ds.cpp
extern const SignatureTest kJpegSignature;             // Jpeg.cpp
extern const SignatureTest kGifSignature;              // Gif.cpp
extern const SignatureTest kWmfSignature;              // Metafile.cpp
extern const SignatureTest kEmfSignature;              // Metafile.cpp
extern const SignatureTest kPngSignature;              // Png.cpp
extern const SignatureTest kBmpSignature;              // Bmp.cpp
extern const SignatureTest kCurSignature;              // IconFile.cpp
extern const SignatureTest kIcoSignature;              // IconFile.cpp
extern const SignatureTest kAsfSignature;              // Asf.cpp
extern const SignatureTest kMp3Signature;              // Mp3.cpp
extern const SignatureTest kMidiSignature;             // Midi.cpp
extern const SignatureTest kPstSignature;              // Pst.cpp
extern const SignatureTest kHtmlSignature;             // Html.cpp
extern const SignatureTest kHlpSignature;              // HelpFile.cpp
extern const SignatureTest kChmSignature;              // HelpFile.cpp
extern const SignatureTest kSwfSignature;              // Swf.cpp
extern const SignatureTest kTiffSignature;             // Tiff.cpp
extern const SignatureTest kMayaSignature;             // Maya.cpp
extern const SignatureTest kNtfsRecordSignature;       // FileSystemRecords.cpp
extern const SignatureTest kFatDirectorySignature;     // FileSystemRecords.cpp
extern const SignatureTest kFatDeletedEntrySignature;  // FileSystemRecords.cpp
extern const SignatureTest kNtfsIndexSignature;        // FileSystemRecords.cpp
