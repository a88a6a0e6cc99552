// A small program on the real tty driver, for the tmux test: a title, three
// prompts, a dialog form with hover highlight, a pause.
//   screen_tty_demo [PIDFILE [abort]]
// With "abort" the program aborts after the first prompt, as a crash would.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/clock.h"
#include "base/cp1252.h"
#include "screen/screen.h"
#include "screen/tty.h"

// Lays out a 55 x 161 screen and takes it through text, number and yes/no prompts, then a
// two-button form, echoing the answers on lower rows where they can be read off the pane. The
// Screen lives inside the try, so input that ends at a prompt unwinds it before the exception's
// own status is returned; 2 means no terminal could be made.
int main(int argc, char** argv) {
    using namespace screen;
    // Written and closed before the first prompt is drawn, so whoever sees that prompt can already
    // read the whole pid.
    if (argc > 1) {
        if (FILE* f = std::fopen(argv[1], "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
            std::fclose(f);
        }
    }
    auto term = make_tty_terminal();
    if (!term) {
        std::fprintf(stderr, "%s\n", term.status().to_string().c_str());
        return 2;
    }
    auto clock = base::make_system_clock();
    try {
        Screen s(**term, *clock, 55, 161);
        s.set_title("Sistema Voravora do Ridudiv");
        s.activate(s.define(WindowSpec{"main", 55, 161, false, "", blue_colors()}));
        s.clear();
        const std::string title = "* DEMONSTRACAO DO TERMINAL *";
        // Centred on 79 columns, not on all 161: the title's 28 characters give (79 - 28) / 2 + 1
        // = 26.
        s.say(0, (79 - static_cast<int>(title.size())) / 2 + 1, title, Tone::Highlight);
        std::string nome(20, ' ');
        s.get(text_get(2, 0, nome, 20).says("Nome ....... "));
        // std::abort runs no destructors, so neither the Screen nor the terminal object gets to
        // clean up here.
        if (argc > 2 && std::string(argv[2]) == "abort") std::abort();
        base::Decimal preco;
        s.get(number_get(3, 0, preco, 6, 2, true).says("Preco ...... "));
        std::string answer = s.ask_refuse(5, 0, "Confirma (S/N) ");
        s.say(7, 0,
              "Nome: [" + std::string(base::rtrim(nome)) + "] Preco: [" + preco.format(2) +
                  "] Resposta: [" + answer + "]");

        Form f;
        f.rows = 7;
        f.cols = 40;
        f.controls.push_back(Control::label(1, 2, "Escolha um botao:"));
        for (int i = 0; i < 2; ++i) {
            Control b = Control::button("b" + std::to_string(i + 1), 3, 3 + 18 * i, 1, 14,
                                        i == 0 ? "Primeiro" : "Segundo");
            b.hover_colors = Attr{Color::Black, Color::Yellow};
            int result = i + 1;
            // Captured by value, since the handler runs inside run_form, after this pass's locals
            // are gone. The second button closes with 2, which is echoed as "Formulario: 2".
            b.on_press = [result](FormContext& ctx) { ctx.close(result); };
            b.on_enter = [i](FormContext& ctx) {
                // Index 0 is the label, which must therefore stay the first control pushed.
                ctx.form().controls[0].caption = i == 0 ? "Sobre: Primeiro" : "Sobre: Segundo";
            };
            f.controls.push_back(b);
        }
        int chosen = s.run_form(f);
        s.say(9, 0, "Formulario: " + std::to_string(chosen));
        s.pause(11, 0);
    } catch (const InputEnded& e) {
        return e.exit_status();
    }
    return 0;
}
