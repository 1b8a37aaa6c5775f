#pragma once

#include "Core/File.h"
#include "Core/String.h"
#include "Core/Version.h"

#include <memory>

namespace orle
{

// Who the running program is: maker, product and version. The per-user folders are named after it. The shell
// publishes one record at start-up, before other threads run; everything else reads it.
//
// The folders are only named here, never created (callers use File::Create): the local data folder holds the log
// file "log.log", "AppConfig.xml" and "PipelineCache.bin"; the cache folder ("temporary" for historical reasons) the
// session cache and "GraphDump/"; the documents folder "Traces/".
struct ApplicationInfo
{
    String vendor;
    String product;
    Version version;

    // Makes info the process-wide record; an earlier record is freed.
    static void Publish(std::unique_ptr<ApplicationInfo> info);

    // The local application data folder, the vendor and the product: "<local data>/orlend/Vantrel/".
    [[nodiscard]] File GetLocalDataFolder() const;

    // The user's cache folder, the vendor and the product: "$XDG_CACHE_HOME/orlend/Vantrel/", else
    // "~/.cache/orlend/Vantrel/". Per user, unlike the shared temporary folder, where another user could create the
    // folder first or put a link in its place. The empty path when the user has no home (logged).
    [[nodiscard]] File GetTempFolder() const;

    // The documents folder and the product, without the vendor: "<documents>/Vantrel/".
    [[nodiscard]] File GetDocumentsFolder() const;

    // The process-wide record, or null before the shell published one.
    [[nodiscard]] static const ApplicationInfo* GetCurrent();
};

} // namespace orle
