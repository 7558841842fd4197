// A portable editor for the resources of a PE image (PE32 and PE32+): reads
// the resource tree (type -> name -> language -> data), lets the caller
// remove and put resources, and writes the image back with the new tree.
// Linux has no resource-update service; this is what stands in for it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text/Types.h"

namespace vt {

// The integer identifier or the name of a resource type or of a resource.
// Names compare without regard to the case of A to Z, as the Windows loader
// does (it looks names up in upper case).
class TResourceId {
public:
    TResourceId(std::uint16_t id) : FId(id) {}  // NOLINT: an integer is an identifier
    TResourceId(const char16_t* name) : TResourceId(TString(name)) {}  // NOLINT
    explicit TResourceId(TString name);

    bool IsName() const { return FIsName; }
    std::uint16_t Id() const { return FId; }
    const TString& Name() const { return FName; }
    bool operator==(const TResourceId& other) const;
    // Directory order: names first (by code unit), then identifiers ascending.
    bool operator<(const TResourceId& other) const;
    // "#14" for an identifier, the name itself otherwise.
    TString Text() const;
    // The same identifier with its name in upper case, as the loader finds it.
    TResourceId Upper() const;

private:
    bool FIsName = false;
    std::uint16_t FId = 0;
    TString FName;
};

inline constexpr std::uint16_t RtIcon = 3;
inline constexpr std::uint16_t RtGroupIcon = 14;

struct TPeResource {
    TResourceId Type;
    TResourceId Name;
    std::uint16_t Language = 0;
    std::uint32_t CodePage = 0;
    TBytes Data;
};

// An image this editor cannot read or cannot write back.
class EPeFormat : public Exception { using Exception::Exception; };

class TPeImage {
public:
    // Parses the headers, the section table and the whole resource tree with
    // every resource's data. Raises EPeFormat with the reason.
    explicit TPeImage(TBytes file);

    bool IsPe32Plus() const { return FPe32Plus; }
    bool HasResourceTree() const { return FHasResourceTree; }
    // In directory order: type, then name, then language.
    const std::vector<TPeResource>& Resources() const { return FResources; }
    bool HasType(const TResourceId& type) const;
    // The resource's languages, ascending (the order an enumeration reports).
    std::vector<std::uint16_t> Languages(const TResourceId& type, const TResourceId& name) const;
    // The entry under the first language; nullptr when there is none.
    const TPeResource* Find(const TResourceId& type, const TResourceId& name) const;
    const TPeResource* Find(const TResourceId& type, const TResourceId& name, std::uint16_t language) const;

    // False when there was no such resource.
    bool Remove(const TResourceId& type, const TResourceId& name, std::uint16_t language);
    // Adds the resource (names in upper case) or replaces the data of the one
    // already there.
    void Put(const TResourceId& type, const TResourceId& name, std::uint16_t language, TBytes data);

    // The image with the current resource tree. The tree goes into the
    // resource section in place when that section is the last one; otherwise
    // into a new last section ".rsrc", the old section's bytes staying where
    // they are (an old section named ".rsrc" is renamed ".oldrsrc").
    // Everything else keeps its bytes, apart from the header fields that
    // describe the sections (count, SizeOfImage, SizeOfInitializedData,
    // SizeOfHeaders when it grows, the resource data directory) and the
    // checksum, which is recomputed. The result ends with its last section.
    // Raises EPeFormat when the tree cannot be placed.
    TBytes Build() const;

    // The PE checksum of file with the checksum field at checksumOffset taken
    // as zero.
    static std::uint32_t Checksum(const TBytes& file, std::size_t checksumOffset);

private:
    struct TSection {
        std::size_t HeaderOffset;
        std::uint32_t VirtualSize, VirtualAddress, RawSize, RawOffset;
    };
    void ParseHeaders();
    void ParseResources();
    std::size_t RvaToOffset(std::uint32_t rva, std::uint32_t size) const;
    TBytes BuildTree(std::uint32_t baseRva) const;

    TBytes FFile;
    bool FPe32Plus = false;
    bool FHasResourceTree = false;
    std::size_t FOptionalOffset = 0;
    std::size_t FOptionalSize = 0;
    std::size_t FSectionTableOffset = 0;
    std::size_t FDirectoryOffset = 0;  // of the data directories
    std::uint32_t FDirectoryCount = 0;
    std::uint32_t FSectionAlignment = 0, FFileAlignment = 0;
    std::vector<TSection> FSections;
    std::vector<TPeResource> FResources;
};

}  // namespace vt
