#include "run/run.h"

#include "base/cp1252.h"

namespace est {

Run::Run(std::filesystem::path working_folder, std::unique_ptr<base::Clock> clock_service)
    : dir(std::move(working_folder)), clock(std::move(clock_service)) {
    sistema = "SISTEMA VORAVORA DO RIDUDIV";
    siglsis = "EST";
    defsen = {sistema, "ESTOQUE - DADOS CRITICOS", " ", " ", "DEFINICAO DE SENHAS"};
}

Run::~Run() = default;

}  // namespace est
