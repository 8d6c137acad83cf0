#pragma once

#include <sys/stat.h>

/** A file as the system knows it, whatever name leads to it: its device and inode. */
struct FileIdentity
{
    dev_t device;
    ino_t inode;

    static FileIdentity of (const struct stat& info) { return { info.st_dev, info.st_ino }; }

    bool operator== (const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }

    bool operator!= (const FileIdentity& other) const { return ! (*this == other); }
    bool operator< (const FileIdentity& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};
