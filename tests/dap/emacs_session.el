;;; emacs_session.el --- a debug session in Emacs 28 with dap-mode  -*- lexical-binding: t -*-
;; Driven by emacs.test.js through tests/support/emacs_driver.el (docs/dap.md's block as the
;; init file): a breakpoint, the stops, a value of the locals' scope, console lines, steps and
;; the end, as dap-mode's commands and requests carry them out. Every wait is bounded.
(load (expand-file-name "../support/emacs_driver.el" (file-name-directory load-file-name)) nil t)
(defvar tvl-stops nil)
(defvar tvl-ended nil)

;; The stops as the editor shows them: the reason, and the top frame's file and line.
(defun tvl-stopped (count)
  (tvl-wait (format "stop %d" count) (lambda () (>= (length tvl-stops) count)))
  (nth (- (length tvl-stops) count) tvl-stops))

(defun tvl-session () (dap--cur-session))
(defun tvl-thread () (dap--debug-session-thread-id (tvl-session)))
(defun tvl-frame-id () (gethash "id" (dap--debug-session-active-frame (tvl-session))))

(tvl-run
 (lambda ()
   (add-hook 'dap-stack-frame-changed-hook
             (lambda (session)
               (when-let ((frame (dap--debug-session-active-frame session)))
                 (push (vector (gethash (dap--debug-session-thread-id session)
                                        (dap--debug-session-thread-states session))
                               (file-name-nondirectory (gethash "path" (gethash "source" frame)))
                               (gethash "line" frame))
                       tvl-stops))))
   (add-hook 'dap-terminated-hook (lambda (_) (setq tvl-ended t)))
   (find-file (getenv "TVL_EMACS_SCRIPT"))
   (tvl-note 'mode major-mode)
   (goto-char (point-min))
   (forward-line 7)                  ; line 8, the CALL
   (dap-breakpoint-toggle)
   ;; M-x dap-debug RET Debug TVL script RET
   (dap-debug (copy-tree (cdr (assoc "Debug TVL script" dap-debug-template-configurations))))
   (let ((path (list (tvl-stopped 1))))
     (dap-continue (tvl-session) (tvl-thread))
     (push (tvl-stopped 2) path)
     ;; What the locals view asks for: the scope, then V5 of its variables.
     (let* ((scopes (gethash "scopes" (dap-request (tvl-session) "scopes" :frameId (tvl-frame-id))))
            (reference (gethash "variablesReference" (car scopes)))
            (page (gethash "variables" (dap-request (tvl-session) "variables"
                                                    :variablesReference reference :start 5 :count 1))))
       (tvl-note 'scope (gethash "name" (car scopes)))
       (tvl-note 'variable (vector (gethash "name" (car page)) (gethash "value" (car page)))))
     ;; What dap-ui-repl sends: a command line, then a value.
     (tvl-note 'let (gethash "result" (dap-request (tvl-session) "evaluate" :expression "LET V1 = 42"
                                                   :frameId (tvl-frame-id) :context "repl")))
     (tvl-note 'expression (gethash "result" (dap-request (tvl-session) "evaluate" :expression "V5 * 2 + V1"
                                                          :frameId (tvl-frame-id) :context "repl")))
     (dap-step-in (tvl-session))
     (push (tvl-stopped 3) path)
     (dap-next (tvl-session))
     (push (tvl-stopped 4) path)
     (dap-continue (tvl-session) (tvl-thread))
     (tvl-wait "the session's end" (lambda () tvl-ended))
     (tvl-note 'path (vconcat (nreverse path))))
   (tvl-note 'output (with-current-buffer (dap--debug-session-output-buffer (tvl-session))
                       (buffer-string))))))
