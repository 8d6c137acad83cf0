#pragma once

#include <juce_core/juce_core.h>

/** A file as the system knows it, whatever name leads to it: its device and inode on POSIX
    systems, its volume's serial number and its file index on Windows. */
struct FileIdentity
{
    juce::uint64 device;
    juce::uint64 inode;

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
