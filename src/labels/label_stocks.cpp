#include "labels/label_stocks.h"

#include <vector>

#include "print/layout.h"
#include "print/layouts.h"

namespace est {

namespace {

// Across and down of a standard layout's grid. The standard layouts are
// built in and parsed by the print tests, so a fault here is a fault of the
// program, not of a working folder: it leaves the grid 0 x 0, which offers
// no position (and the picker tests fail).
void take_grid(LabelStock& s) {
    for (const auto& [name, text] : print::standard_layouts()) {
        if (name != s.layout) continue;
        auto l = print::parse_layout(text);
        if (!l) return;
        s.across = l.value().across;
        s.down = l.value().down;
        return;
    }
}

std::vector<LabelStock> make_stocks() {
    using P = PositionPicker;
    std::vector<LabelStock> v = {
        {"S", "Sem Cód.Barras", "Etiqueta adesiva", "modetad3.jpg", "TEMPETAD", P::None},
        {"A", "Com Cod.Barras", "Etiqueta adesiva c/ Cod.Barras", "modetad4.jpg", "TEMPETAD",
         P::None},
        {"J",
         "Etiqueta em formulário tam. Carta, 45 x 64mm, 4 carreiras, p/ impressora Laser ou Jato "
         "de tinta, com Cod.Barras",
         "Etiqueta c/ Cod.Barras J.tinta/Laser", "modetjt.jpg", "TEMPETJ2", P::Etijtset},
        {"7",
         "Etiqueta adesiva em formulário contínuo/bobina (térmica,etc),        50 x 25mm, 2 "
         "carreiras, com Cód.Barras",
         "Etiqueta adesiva termica c/ Cod.Barras", "modettm1.jpg", "TEMPETI7", P::None},
        {"P",
         "Etiqueta adesiva em formulário tam. A4, 38 x 21mm, 5 carreiras,   p/ impressora Laser "
         "ou Jato de tinta, com Cod.Barras",
         "Etiqueta adesiva em formulario avulso c/ Cod.Barras", "modetpt.jpg", "TEMPETP2",
         P::Etiptset},
        {"8",
         "Etiqueta adesiva em formulário tam. Carta,  66.7 x 25.4mm,        3 carreiras, p/ "
         "impressora Laser ou Jato de tinta, com Cod.Barras",
         "Etiqueta 66.7 x 25.4 c/ Cod.Barras J.tinta/Laser", "modetiqestg8a.jpg", "TEMPETI8",
         P::Etif5160},
    };
    for (LabelStock& s : v) take_grid(s);
    return v;
}

}  // namespace

std::span<const LabelStock> label_stocks() {
    static const std::vector<LabelStock> k = make_stocks();
    return k;
}

const LabelStock* find_label_stock(const std::string& qualetiq) {
    for (const LabelStock& s : label_stocks())
        if (qualetiq == s.qualetiq) return &s;
    return nullptr;
}

const LabelStock& stock_of_picker(PositionPicker picker) {
    for (const LabelStock& s : label_stocks())
        if (s.picker == picker) return s;
    return label_stocks().front();  // PositionPicker::None: a continuous stock
}

std::string layout_of_type(const std::string& qualetiq) {
    const LabelStock* s = find_label_stock(qualetiq);
    return s ? s->layout : "";
}

int positions_of_type(const std::string& qualetiq) {
    const LabelStock* s = find_label_stock(qualetiq);
    return s ? s->positions() : 0;
}

}  // namespace est
