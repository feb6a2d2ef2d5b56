;;; emacs_session.el --- tvldebug --lsp in Emacs 28 with eglot  -*- lexical-binding: t -*-
;; Driven by emacs.test.js through tests/support/emacs_driver.el (docs/lsp.md's block as the
;; init file): a script with a fault is opened, and its diagnostic as Flymake holds it, a
;; hover and a jump to a label's definition are noted. Every wait is bounded.
(load (expand-file-name "../support/emacs_driver.el" (file-name-directory load-file-name)) nil t)

(tvl-run
 (lambda ()
   (find-file (getenv "TVL_EMACS_SCRIPT"))
   ;; eglot-ensure connects after the command that opened the file, from the command
   ;; loop's post-command-hook, which a batch Emacs runs only when told.
   (run-hooks 'post-command-hook)
   (tvl-note 'mode major-mode)
   (tvl-wait "eglot's connection" #'eglot-managed-p)
   (tvl-wait "the diagnostic" #'flymake-diagnostics)
   (tvl-note 'diagnostics
             (vconcat (mapcar (lambda (d)
                                (vector (line-number-at-pos (flymake-diagnostic-beg d))
                                        (save-excursion (goto-char (flymake-diagnostic-beg d)) (current-column))
                                        (symbol-name (flymake-diagnostic-type d))
                                        (flymake-diagnostic-text d)))
                              (flymake-diagnostics))))
   ;; The hover that eldoc shows on the CALL of line 3.
   (goto-char (point-min))
   (forward-line 2)
   (let (hover)
     (eglot-hover-eldoc-function (lambda (info &rest _) (setq hover (or info ""))))
     (tvl-wait "the hover" (lambda () hover))
     (tvl-note 'hover hover))
   ;; M-. on the label of the GOTO on line 4 jumps to its definition.
   (goto-char (point-min))
   (forward-line 3)
   (search-forward "TOP")
   (backward-char 1)
   (let ((xref-prompt-for-identifier nil))
     (call-interactively #'xref-find-definitions))
   (tvl-note 'definition (vector (file-name-nondirectory buffer-file-name) (line-number-at-pos))))))
