// An IBPT table made up in the published form, for the tests and the
// benchmark that need one of the published size (the real tables are not
// redistributed; tests/fixtures/ibpt holds slices of them).
#pragma once

#include <cstdio>
#include <string>

namespace est::testing {

// A table in the published form (header, quoted descriptions with
// Windows-1252 bytes, CRLF) of `data_lines` lines after the header, about
// as long per line as the real ones: NCM codes 10000000 upwards, tipo 0,
// and every 50th line an LC 116 service (tipo 1, 9 digits).
inline std::string generated_ibpt(int data_lines) {
    std::string out =
        "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;"
        "vigenciainicio;vigenciafim;chave;versao;fonte\r\n";
    char line[512];
    for (int i = 0; i < data_lines; ++i) {
        const bool service = i % 50 == 49;
        std::snprintf(line, sizeof line,
                      "%0*d;;%d;\"Mercadoria gerada n\xBA %d \x96 descri\xE7\xE3o longa como as "
                      "da tabela publicada, com par\xEAnteses (e \x93"
                      "aspas\x94)\";%d.%02d;%d.%02d;"
                      "%d.00;0.00;20/01/2024;29/02/2024;24F470;24.1.A;IBPT/empresometro.com.br\r\n",
                      service ? 9 : 8, service ? 100000000 + i : 10000000 + i, service ? 1 : 0, i,
                      i % 30, i % 100, i % 40, (i * 7) % 100, i % 19);
        out += line;
    }
    return out;
}

}  // namespace est::testing
