#pragma once

// A TagLib stream on an open file descriptor that remembers the first failed read or write.
// TagLib's own file stream drops the result of every write, so a tag save on a full disk reports
// success over a cut-off file; the tag writer edits a copy through this stream and keeps the copy
// only when error() is 0. A hidden tail (the tag copy's marker, see TagCopy) stays the file's last
// bytes through every edit, unseen by TagLib, until finish() cuts it off: each change of length
// puts the tail at its new place before the old one goes. Used on one thread at a time.

#include <taglib/tiostream.h>

#include <string>

class CheckedFileStream : public TagLib::IOStream
{
public:
    // Does not own fd. The name is what TagLib sees (it picks the format by its extension). The
    // file must end with hiddenTail.
    CheckedFileStream (int fd, std::string name, std::string hiddenTail = {});

    // 0, or the errno of the first failed call.
    int error() const noexcept { return firstError; }
    // Cuts the hidden tail off, leaving the file TagLib saw; 0 or the errno.
    int finish();

    TagLib::FileName name() const override { return fileName.c_str(); }
    TagLib::ByteVector readBlock (unsigned long length) override;
    void writeBlock (const TagLib::ByteVector& data) override;
    void insert (const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock (unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return fd >= 0; }
    void seek (long offset, Position p = Beginning) override;
    long tell() const override { return position; }
    long length() override;
    void truncate (long length) override;

private:
    // Each fails the stream unless all size bytes went through.
    bool readAt (long offset, char* data, size_t size);
    bool writeAt (long offset, const char* data, size_t size);
    // Moves the bytes from `from` up to dataEnd so that they start at `to`.
    bool moveTail (long from, long to, long dataEnd);
    // The file's visible length becomes newEnd; growing leaves the bytes after the old end zero
    // (or for the caller to write).
    bool growTo (long newEnd);
    bool shrinkTo (long newEnd);
    void fail (int error) noexcept;

    int fd;
    std::string fileName;
    std::string tail;
    long end = 0; // the visible length: the file's without the tail
    long position = 0;
    int firstError = 0;
};
