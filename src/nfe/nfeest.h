// nfeest: goods received from the supplier's NF-e. The XML files of the
// profile's `[nfe] pasta` are listed with each one's state; the chosen
// invoice is read and its signature checked, its lines are matched to
// items (the user picks, registers or skips what is not known), a preview
// shows what each line will book, and on confirmation the whole invoice is
// booked once as entries (nfe_lancamento.h), with its labels and a receipt.
#pragma once

#include <string>
#include <vector>

#include "nfe/xml/nfe_reader.h"
#include "run/run.h"

namespace est {

void nfeest(Run& run);

// The profile's XML folder as a path (relative: inside the working folder).
std::string nfe_folder(const Run& run);
// The reader's options from the profile.
NfeOptions nfe_options(const Run& run);

// One file of the folder and its state, for the list.
struct NfeArquivo {
    std::string caminho;  // the file's path
    std::string nome;     // its name, Windows-1252
    enum class Estado { Nova, Registrada, Recusada } estado = Estado::Recusada;
    std::string texto;  // Windows-1252: "NOVA ...", "REGISTRADA em ...", "RECUSADA: ..."
};
// Every *.xml of the folder (any case), by name.
std::vector<NfeArquivo> list_nfe_folder(Run& run);

}  // namespace est
