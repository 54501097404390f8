// Main of the replay programs: runs every input given (a file, or every file of a folder,
// a missing folder counting as empty) once through the target's LLVMFuzzerTestOneInput.
// The ordinary suite thus replays the seeds and every input that once made a target fail,
// with or without libFuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *dados, size_t tamanho);

namespace {

bool rodar(const std::filesystem::path &arquivo)
{
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        std::fprintf(stderr, "não foi possível ler %s\n", arquivo.c_str());
        return false;
    }
    const std::vector<char> dados((std::istreambuf_iterator<char>(entrada)),
                                  std::istreambuf_iterator<char>());
    std::printf("%s\n", arquivo.c_str());
    std::fflush(stdout); // the name is out before a fault in the target ends the program
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(dados.data()), dados.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    namespace fs = std::filesystem;
    int rodados = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path caminho(argv[i]);
        if (fs::is_directory(caminho)) {
            std::vector<fs::path> arquivos;
            for (const fs::directory_entry &e : fs::directory_iterator(caminho)) {
                if (e.is_regular_file())
                    arquivos.push_back(e.path());
            }
            std::sort(arquivos.begin(), arquivos.end());
            for (const fs::path &a : arquivos) {
                if (!rodar(a))
                    return 1;
                ++rodados;
            }
        } else if (fs::exists(caminho)) {
            if (!rodar(caminho))
                return 1;
            ++rodados;
        }
    }
    // A target whose seeds cannot be found would pass without testing anything.
    if (rodados == 0) {
        std::fprintf(stderr, "nenhuma entrada encontrada\n");
        return 1;
    }
    std::printf("%d entradas sem falha\n", rodados);
    return 0;
}
