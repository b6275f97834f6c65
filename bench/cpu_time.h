// The measuring tools' count of CPU: the scheduler's own, which is exact where the clock
// ticks of /proc/<pid>/stat are coarse.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

// The time the threads of `pid` have run so far, in ns (the first figure of each schedstat);
// 0 where the scheduler does not tell.
inline double cpu_ns(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return 0;
    double total = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (FILE* f = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r")) {
            double ns = 0;
            if (std::fscanf(f, "%lf", &ns) == 1) total += ns;
            std::fclose(f);
        }
    }
    closedir(dir);
    return total;
}
