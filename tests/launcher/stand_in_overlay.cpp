// A stand-in for QUBSHELL.OVL and QUBWORK.OVL in the launcher tests. Copied
// into a temporary program directory under either name, it takes the next
// line of plan.txt beside it ("SHELL 0 write:add", "WORK 1 keep",
// "SHELL 0 delete"), appends what it was started with to calls.log, does what
// the line says to the request file in its work directory and exits with the
// line's code. A run that finds no line for itself logs so and exits 98.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/request_file.h"
#include "platform/dos/dos.h"

namespace {

std::string hostDirOfSelf() {
    std::string self = dos::programHostPath();
    return self.substr(0, self.find_last_of('/'));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = hostDirOfSelf();
    const std::string self = dos::programHostPath();
    const std::string base = self.substr(self.find_last_of('/') + 1);
    const std::string role = base.rfind("QUBSHELL", 0) == 0 ? "SHELL" : "WORK";

    // The position in the plan is kept in a file, one line per run.
    int pos = 0;
    std::ifstream(dir + "/plan.pos") >> pos;
    std::vector<std::string> plan;
    {
        std::ifstream in(dir + "/plan.txt");
        for (std::string l; std::getline(in, l);)
            if (!l.empty()) plan.push_back(l);
    }
    std::ofstream(dir + "/plan.pos", std::ios::trunc) << pos + 1;

    std::ofstream log(dir + "/calls.log", std::ios::app);
    log << role << " " << (argc - 1);
    for (int i = 1; i < argc; ++i) log << " [" << argv[i] << "]";
    std::string request;
    if (argc == 5) {
        request = qub::workFilePath(argv[2], qub::kRequestFileName);
        log << " request=" << (dos::fileExists(request) ? "present" : "absent");
    }
    log << "\n";

    if (pos >= static_cast<int>(plan.size())) {
        log << role << " unexpected\n";
        return 98;
    }
    std::istringstream line(plan[static_cast<std::size_t>(pos)]);
    std::string wantRole, action;
    int code = 0;
    line >> wantRole >> code >> action;
    if (wantRole != role) {
        log << role << " unexpected, plan says " << wantRole << "\n";
        return 98;
    }
    if (action.rfind("write:", 0) == 0 && !request.empty()) {
        qub::Request r;
        r.verb = action.substr(6);
        if (int err = qub::writeRequestFile(request, r); err != 0)
            log << role << " write failed " << err << "\n";
    } else if (action == "delete" && !request.empty()) {
        dos::erase(request);
    }
    return code;
}
