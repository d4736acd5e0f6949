/*
 * Opens an ONNX model with OpenCV's DNN module on the CPU and runs float tensors through it by
 * name. Opening first reads the declared inputs and outputs from the protobuf and refuses
 * oversized shapes, and then lets OpenCV build its network from the same path. A run checks the
 * names against those declarations, feeds the caller's buffers and copies the results into vectors
 * the caller owns. OpenCV's exceptions leave as RuntimeError, so callers handle a single error
 * type for the runtime. Callers reach all this through a replaceable factory.
 */
#include "stems/neural/InferenceSession.h"

#include "core/RegularFile.h"

#include <onnx/onnx_pb.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <fstream>
#include <set>

namespace neural
{
namespace
{
// Types the program does not tell apart become other, while 0 stays undefined, so a missing type
// can be distinguished from an unsupported one.
ElementType elementTypeOf (int onnxType)
{
    switch (onnxType)
    {
    case 0:
        return ElementType::undefined;
    case 1:
        return ElementType::float32;
    case 10:
        return ElementType::float16;
    default:
        return ElementType::other;
    }
}

// A value that is not a tensor keeps its name but gets an empty shape. A dimension without a fixed
// number, such as a named batch size, becomes -1, so a graph shape of batch × 2 × 343980 is stored
// as {-1, 2, 343980}.
TensorInfo infoOf (const onnx::ValueInfoProto& value)
{
    TensorInfo info;
    info.name = value.name();
    if (!value.type().has_tensor_type())
    {
        info.type = ElementType::other;
        return info;
    }
    const auto& tensor = value.type().tensor_type();
    info.type = elementTypeOf (tensor.elem_type());
    for (const auto& dim : tensor.shape().dim())
        info.shape.push_back (dim.has_dim_value() ? (std::int64_t)dim.dim_value() : -1);
    return info;
}

// OpenCV does not report the declared graph interface, so the file is read once more with the
// ONNX protobuf: inputs that are not initialisers, and the outputs, in graph order.
void readDeclaredInterface (const juce::String& path, std::vector<TensorInfo>& inputs,
                            std::vector<TensorInfo>& outputs)
{
    // A FIFO would block the read for good and a device would be read without end.
    if (!kelvo::isRegularFile (juce::File (path)))
        throw RuntimeError ("Load model from " + path.toStdString() + " failed: not a regular file");
    std::ifstream stream (path.toStdString(), std::ios::binary);
    onnx::ModelProto model;
    if (!stream || !model.ParseFromIstream (&stream))
        throw RuntimeError ("Load model from " + path.toStdString() + " failed: protobuf parsing failed");

    // ONNX graphs may list their weights among the graph inputs as well. Dropping those names
    // leaves the tensors a caller really has to feed.
    std::set<std::string> initialisers;
    for (const auto& init : model.graph().initializer())
        initialisers.insert (init.name());
    for (const auto& value : model.graph().input())
        if (initialisers.count (value.name()) == 0)
            inputs.push_back (infoOf (value));
    for (const auto& value : model.graph().output())
        outputs.push_back (infoOf (value));
}

class OpenCvSession final : public InferenceSession
{
public:
    explicit OpenCvSession (const juce::String& path)
    {
        // The declarations are read and bounded before OpenCV parses the model, so an oversized
        // declaration is refused before a network is built from it.
        readDeclaredInterface (path, declaredInputs, declaredOutputs);
        refuseHugeTensors (declaredInputs);
        refuseHugeTensors (declaredOutputs);
        try
        {
            net = cv::dnn::readNetFromONNX (path.toStdString());
            net.setPreferableBackend (cv::dnn::DNN_BACKEND_OPENCV);
            net.setPreferableTarget (cv::dnn::DNN_TARGET_CPU);
        }
        catch (const cv::Exception& e)
        {
            // Translated here because callers catch RuntimeError to tell runtime failures from
            // their own errors; a cv::Exception would miss that handler.
            throw RuntimeError (e.msg);
        }
        if (net.empty())
            throw RuntimeError ("Load model from " + path.toStdString() + " failed");
    }

    const std::vector<TensorInfo>& inputs() const override { return declaredInputs; }
    const std::vector<TensorInfo>& outputs() const override { return declaredOutputs; }

    void run (const std::vector<InputTensor>& feeds, const std::vector<std::string>& outputNames,
              std::vector<OutputTensor>& outs) override
    {
        // Names are checked before the network is touched, so a misspelt one fails with its own
        // message and not with an error from inside OpenCV.
        for (const auto& feed : feeds)
            if (!isDeclared (declaredInputs, feed.name))
                throw RuntimeError ("Invalid input name: " + feed.name);
        for (const auto& name : outputNames)
            if (!isDeclared (declaredOutputs, name))
                throw RuntimeError ("Invalid output name: " + name);

        std::vector<cv::Mat> results;
        try
        {
            for (const auto& feed : feeds)
            {
                // The header takes its extent from the shape alone. The caller must supply as many
                // floats as the dimensions multiply to and keep them alive until the run returns.
                std::vector<int> sizes (feed.shape.begin(), feed.shape.end());
                // A header over the caller's buffer: no copy on the way in.
                const cv::Mat blob ((int)sizes.size(), sizes.data(), CV_32F, const_cast<float*> (feed.data));
                net.setInput (blob, feed.name);
            }
            std::vector<cv::String> names (outputNames.begin(), outputNames.end());
            net.forward (results, names);
        }
        catch (const cv::Exception& e)
        {
            throw RuntimeError (e.msg);
        }

        // Resizing keeps the vectors already in the list, and the assign below reuses their
        // capacity, so repeated runs with equal shapes need no new output buffers here.
        outs.resize (outputNames.size());
        for (size_t i = 0; i < outputNames.size() && i < results.size(); ++i)
        {
            // The copy below walks one flat range of floats, so a matrix with gaps between its
            // rows is first cloned into contiguous memory.
            auto mat = results[i].isContinuous() ? results[i] : results[i].clone();
            // Must come before the float pointer is taken, since other element types have a
            // different width or encoding.
            if (mat.type() != CV_32F)
                mat.convertTo (mat, CV_32F);
            auto& out = outs[i];
            const auto* begin = mat.ptr<float>();
            out.data.assign (begin, begin + mat.total());
            out.shape.clear();
            // The declared shape where it is complete and agrees in size (OpenCV may fold
            // dimensions), else what OpenCV produced.
            const auto declared = declaredShape (outputNames[i]);
            // Example: a declared {1, 4, 2, 343980} holds 2751840 elements and is used if the
            // matrix has the same total, even when OpenCV reports fewer dimensions.
            if (!declared.empty() && elementCount (declared) == (std::int64_t)mat.total())
                out.shape = declared;
            else
                for (int d = 0; d < mat.dims; ++d)
                    out.shape.push_back (mat.size[d]);
        }
    }

private:
    // A declared shape is the model's claim, not something to size buffers or compare by.
    static void refuseHugeTensors (const std::vector<TensorInfo>& list)
    {
        // Shapes with an open dimension count as 0 and pass, because their real size is unknown
        // until a run.
        for (const auto& info : list)
            if (elementCount (info.shape) == refusedElementCount)
                throw RuntimeError ("Tensor '" + info.name + "' declares more than " +
                                    std::to_string (maxTensorElements) + " elements");
    }

    static bool isDeclared (const std::vector<TensorInfo>& list, const std::string& name)
    {
        for (const auto& info : list)
            if (info.name == name)
                return true;
        return false;
    }

    // Empty when the name is unknown or a dimension is open; the caller then falls back to
    // OpenCV's own shape.
    std::vector<std::int64_t> declaredShape (const std::string& name) const
    {
        for (const auto& info : declaredOutputs)
            if (info.name == name)
            {
                for (auto d : info.shape)
                    if (d < 0)
                        return {};
                return info.shape;
            }
        return {};
    }

    cv::dnn::Net net;
    std::vector<TensorInfo> declaredInputs, declaredOutputs;
};
} // namespace

std::int64_t elementCount (const std::vector<std::int64_t>& shape) noexcept
{
    // An open dimension anywhere makes the count 0, even after a huge one.
    for (auto d : shape)
        if (d <= 0)
            return 0;
    // Checked before multiplying: count × d stays within the cap, so it cannot overflow.
    std::int64_t count = 1;
    // Every d is at least 1 here, so count never becomes 0 and the division is defined. With
    // {65536, 65536} the second step compares 65536 with 2^30 / 65536 = 16384 and refuses; {32768,
    // 32768} lands exactly on the cap and is accepted. An empty shape, a scalar, gives 1.
    for (auto d : shape)
    {
        if (d > maxTensorElements / count)
            return refusedElementCount;
        count *= d;
    }
    return count;
}

std::unique_ptr<InferenceSession> openOpenCvSession (const juce::String& path, const SessionOptions& options)
{
    // Thrown before the file is opened, so an accelerated request fails the same way whatever the
    // path holds.
    if (options.accelerated)
        throw RuntimeError (acceleratedUnavailableText);
    return std::make_unique<OpenCvSession> (path);
}

SessionFactory& sessionFactory()
{
    // One factory for the whole process, handed out by reference so that assigning to it changes
    // how later sessions are made; sessions already open are unaffected.
    static SessionFactory factory = openOpenCvSession;
    return factory;
}

std::unique_ptr<InferenceSession> openSession (const juce::String& path, const SessionOptions& options)
{
    auto& factory = sessionFactory();
    // An emptied factory falls back to OpenCV, as calling an empty std::function would throw.
    return factory ? factory (path, options) : openOpenCvSession (path, options);
}
} // namespace neural
